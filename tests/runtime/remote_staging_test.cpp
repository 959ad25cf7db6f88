// How step scripts travel to a remote host: their line endings, the here-document delimiter that
// no line of theirs can end early, and the commands that make the folder and write each script.

#include "runtime/remote_staging.hpp"

#include <gtest/gtest.h>

#include <string>

namespace studio::runtime {
namespace {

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
  EXPECT_EQ(staging_folder_command("run-12"),
            "mktemp -d /tmp/tessoran-studio-install-run-12-XXXXXX");
  EXPECT_EQ(stage_script_command("/tmp/f/init.sh", "__D__", "echo $HOME\n"),
            "set -e\ncat > \"/tmp/f/init.sh\" <<'__D__'\necho $HOME\n\n__D__\nchmod +x "
            "\"/tmp/f/init.sh\"");
}

}  // namespace
}  // namespace studio::runtime
