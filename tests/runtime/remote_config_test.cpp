// The remote configuration writer's shell script and its output, which need no server.

#include "runtime/remote_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::TempDir;

// The delimiter starts as the prefix, the number and "__", and "_X" is appended while the text
// still contains it. Here the text holds both the base and the base plus "_X", so two suffixes are
// needed.
TEST(RemoteConfigScript, DelimiterGrowsUntilTheTextNoLongerHoldsIt) {
  EXPECT_EQ(remote_config_delimiter("{}", 17), "__TESSORAN_REMOTE_CONFIG_17__");
  EXPECT_EQ(remote_config_delimiter(
                "a __TESSORAN_REMOTE_CONFIG_17__ __TESSORAN_REMOTE_CONFIG_17___X", 17),
            "__TESSORAN_REMOTE_CONFIG_17___X_X");
}

// The script splits into six lines: the here-document command, the three lines of text, the
// closing delimiter, and the printf that reports the path.
TEST(RemoteConfigScript, FourLinesWithTheTextUnchangedBetweenQuotedDelimiters) {
  std::string script = remote_config_write_script("{\n  \"a\": \"$HOME\"\n}", "__D__");
  std::vector<std::string> lines;
  // substr with npos minus start takes the rest of the string, so the part after the last newline
  // is kept even when empty.
  for (std::size_t start = 0;;) {
    std::size_t end = script.find('\n', start);
    lines.push_back(script.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("cat > \"$CONFIG_PATH\" <<'__D__'"));
  // The quoted delimiter keeps $HOME unexpanded, so the lines between the markers are exactly the
  // given text.
  EXPECT_EQ(lines[1] + "\n" + lines[2] + "\n" + lines[3], "{\n  \"a\": \"$HOME\"\n}");
  EXPECT_EQ(lines[4], "__D__");
  EXPECT_THAT(lines[5], ::testing::StartsWith("printf '__CONFIG_PATH__%s\\n'"));
}

// The script is plain sh: run it here with a private HOME to see every step, including a step that
// fails: the write must stop there and say so.
TEST(RemoteConfigScript, RunsUnderShAndStopsAtTheFirstFailedStep) {
  // The private HOME makes the script's ~/.tessoran paths land inside the temporary folder.
  TempDir home;
  auto run = [&](const std::string& text) {
    // The delimiter is derived from the text, as the real writer derives it.
    std::string script = remote_config_write_script(text, remote_config_delimiter(text, 1));
    std::string file = (home.path() / "script.sh").string();
    std::ofstream(file) << script;
    // Stderr is discarded; only stdout, where the path markers are printed, is kept for parsing.
    std::string command =
        "HOME='" + home.path().string() + "' sh '" + file + "' > '" + file + ".out' 2>/dev/null";
    int status = std::system(command.c_str());
    // WEXITSTATUS extracts the shell's exit code from the status that system returns.
    return std::pair{WEXITSTATUS(status), read_text(file + ".out")};
  };

  auto [first_status, first_out] = run("{\"n\": 1}");
  ASSERT_EQ(first_status, 0);
  auto first = parse_remote_config_write_output(first_out);
  EXPECT_EQ(first.config_path, (home.path() / ".tessoran/tessoran.json").string());
  EXPECT_FALSE(first.backup_path);
  // The here-document adds a trailing newline after the text.
  EXPECT_EQ(read_text(first.config_path), "{\"n\": 1}\n");
  EXPECT_EQ(mode_of(home.path() / ".tessoran"), 0700u);
  EXPECT_EQ(mode_of(first.config_path), 0600u);

  // Two writes within one second keep both earlier versions.
  auto [second_status, second_out] = run("{\"n\": 2}");
  auto [third_status, third_out] = run("{\"n\": 3}");
  ASSERT_EQ(second_status, 0);
  ASSERT_EQ(third_status, 0);
  auto second = parse_remote_config_write_output(second_out);
  auto third = parse_remote_config_write_output(third_out);
  // Each backup holds the version that came before its own write: the second write's backup holds
  // n 1, the third's holds n 2. The two paths differ even within one second.
  ASSERT_TRUE(second.backup_path && third.backup_path);
  EXPECT_NE(*second.backup_path, *third.backup_path);
  EXPECT_EQ(read_text(*second.backup_path), "{\"n\": 1}\n");
  EXPECT_EQ(read_text(*third.backup_path), "{\"n\": 2}\n");

  // A backup that cannot be made stops the script before the file is touched.
  std::filesystem::permissions(home.path() / ".tessoran", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
  // Root ignores permission bits, so the failing step can only be seen when running as another
  // user.
  if (::geteuid() != 0) {  // root writes anyway
    auto [failed_status, failed_out] = run("{\"n\": 4}");
    EXPECT_NE(failed_status, 0);
    // No config path marker appears because the script stopped before its final printf.
    EXPECT_EQ(failed_out.find("__CONFIG_PATH__"), std::string::npos);
    EXPECT_EQ(read_text(first.config_path), "{\"n\": 3}\n");
  }
  // Write permission is restored so that TempDir can delete the folder.
  std::filesystem::permissions(home.path() / ".tessoran", std::filesystem::perms::owner_all);
}

// Each case checks a parsing rule. Empty output falls back to the tilde path. Markers are found
// among other lines, with CR and surrounding spaces trimmed. The first backup marker wins. A blank
// backup value means no backup, while a blank config value stays empty.
TEST(RemoteConfigScript, OutputMarkers) {
  struct Case {
    std::string output;
    std::string config;
    std::optional<std::string> backup;
  };
  for (const auto& c : std::vector<Case>{
           {"", "~/.tessoran/tessoran.json", std::nullopt},
           {"__CONFIG_PATH__/h/.tessoran/tessoran.json\n", "/h/.tessoran/tessoran.json",
            std::nullopt},
           {"noise\r\n__CONFIG_PATH__ /c \r\n__BACKUP_PATH__/b\r\n__BACKUP_PATH__/late\n", "/c",
            "/b"},
           {"__CONFIG_PATH__\n__BACKUP_PATH__  \n", "", std::nullopt},
       }) {
    auto result = parse_remote_config_write_output(c.output);
    EXPECT_EQ(result.config_path, c.config) << c.output;
    EXPECT_EQ(result.backup_path, c.backup) << c.output;
  }
}

}  // namespace
}  // namespace studio::runtime
