// How step scripts travel to a remote host: their line endings, the here-document delimiter that
// no line of theirs can end early, and the commands that make the folder and write each script.

#include "runtime/remote_staging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace studio::runtime {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(ScriptLineEndings, BecomeLineFeedsOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},           {"a\rb", "a\nb"}, {"\r\r\n", "\n\n"}, {"\n\r", "\n\n"},
      {"plain\ntext\n", "plain\ntext\n"}, {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_script_line_endings(c.in), c.out) << c.in;
}

TEST(ScriptDelimiter, NamesTheFileAndAvoidsTheText) {
  EXPECT_EQ(install_script_delimiter("01_check_env.sh", 1700000000123, "echo hi\n"),
            "__TESSORAN_INSTALL_SCRIPT_01_check_env_sh_1700000000123__");
  EXPECT_EQ(install_script_delimiter("a.b.c.sh", 5, ""), "__TESSORAN_INSTALL_SCRIPT_a_b_c_sh_5__");
  const std::string first = "__TESSORAN_INSTALL_SCRIPT_init_sh_7__";
  EXPECT_EQ(install_script_delimiter("init.sh", 7, "echo x" + first + "y\n"), first + "_X");
  EXPECT_EQ(install_script_delimiter("init.sh", 7, first + "\n" + first + "_X\n"), first + "_X_X");
}

TEST(RemoteCommands, QuoteThePathsAndStopAtTheFirstFailure) {
  EXPECT_THAT(staging_folder_command("run-12"),
              EndsWith("\nd=$(mktemp -d /tmp/tessoran-studio-install-run-12-XXXXXX) && echo "
                       "\"$PPID\" > \"$d/.tessoran-studio-owner\" && echo \"$d\""));
  EXPECT_EQ(stage_script_command("/tmp/f/init.sh", "__D__", "echo $HOME\n"),
            "set -e\ncat > \"/tmp/f/init.sh\" <<'__D__'\necho $HOME\n\n__D__\nchmod +x "
            "\"/tmp/f/init.sh\"");
}

// Another kind of staging: its own folder prefix and delimiter, and companion files written in the
// same command before the script is made executable.
TEST(RemoteCommands, OtherKindsAndCompanionFiles) {
  constexpr StagingKind kOther{"/tmp/tessoran-studio-other-", "failed to create other folder",
                               "other script", "__OTHER_STAGE_", false};
  EXPECT_THAT(staging_folder_command("5", kOther),
              HasSubstr("\nd=$(mktemp -d /tmp/tessoran-studio-other-5-XXXXXX) && "));
  EXPECT_EQ(staging_delimiter(kOther, "x.sh", 9, "text"), "__OTHER_STAGE_9__");
  EXPECT_EQ(staging_delimiter(kOther, "x.sh", 9, "a\n__OTHER_STAGE_9__\n"), "__OTHER_STAGE_9___X");
  EXPECT_EQ(stage_script_command("/t/s.sh", "__D__", "echo hi",
                                 {{"/t/components.txt", "config"}, {"/t/assets.tsv", ""}}),
            "set -e\n"
            "cat > \"/t/s.sh\" <<'__D__'\necho hi\n__D__\n"
            "cat > \"/t/components.txt\" <<'__D__'\nconfig\n__D__\n"
            "cat > \"/t/assets.tsv\" <<'__D__'\n\n__D__\n"
            "chmod +x \"/t/s.sh\"");
}

}  // namespace
}  // namespace studio::runtime
