// The SSH layer's rules that need no server: quoting, ports, time-outs, the remote configuration
// script and its output, secret files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/remote_config.hpp"
#include "ssh/command.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/session.hpp"
#include "ssh/secret_files.hpp"
#include "sshd_fixture.hpp"

namespace studio::exec {
namespace {

using testing::read_text;
using testing::TempDir;

// Wraps the text in single quotes and writes each inner quote as '"'"'. Everything else passes
// unchanged, including $, backquotes, backslashes and line feeds, because sh expands none of them
// inside single quotes. An empty text still becomes ''.
TEST(ShellSingleQuote, WrapsAndEscapesOnlySingleQuotes) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  for (const auto& [text, quoted] : std::vector<Case>{
           {"", "''"},
           {"it's", "'it'\"'\"'s'"},
           {"a b", "'a b'"},
           {"$HOME `x` \\ \"q\"", "'$HOME `x` \\ \"q\"'"},
           {"line\nnext ü", "'line\nnext ü'"},
           {"''", "''\"'\"''\"'\"''"},
       }) {
    EXPECT_EQ(shell_single_quote(text), quoted) << text;
  }
  // The list forms quote each element the same way. An empty element becomes '', so it still
  // counts as an argument.
  EXPECT_EQ(shell_quote_args({"agents", "it's"}),
            (std::vector<std::string>{"'agents'", "'it'\"'\"'s'"}));
  EXPECT_EQ(shell_quote_owned_args({"x", ""}), (std::vector<std::string>{"'x'", "''"}));
}

TEST(SshPorts, RequestedFirstThenFallbacksWithoutRepeats) {
  using Ports = std::vector<std::uint16_t>;
  // The fallbacks follow the request in a fixed order; a requested port that is already one of
  // them is not tried twice.
  EXPECT_EQ(ssh_port_list(22), (Ports{22, 2222, 22022}));
  EXPECT_EQ(ssh_port_list(2222), (Ports{2222, 22, 22022}));
  EXPECT_EQ(ssh_port_list(22022), (Ports{22022, 22, 2222}));
  EXPECT_EQ(ssh_port_list(2200), (Ports{2200, 22, 2222, 22022}));
}

TEST(SshPorts, OnlyUnreachableOrWrongPortsMoveOn) {
  for (const char* text : {"failed to connect to h:22: Connection refused",
                           "ssh handshake failed for h:22: [Session(-13)] Failed getting banner",
                           "ssh handshake failed for h:22: [Session(-9)] Timed out waiting",
                           "FAILED TO CONNECT", "x: Connection reset by peer"}) {
    // Matched as text regardless of case, so bare "FAILED TO CONNECT" also moves on.
    EXPECT_TRUE(should_try_next_port(text)) << text;
  }
  for (const char* text : {"failed to create ssh session: [Session(-6)] Unable to allocate",
                           "ssh password auth failed: [Session(-18)] Authentication failed"}) {
    EXPECT_FALSE(should_try_next_port(text)) << text;
  }
}

TEST(SshTimeout, WholeMillisecondsBetweenOneAndTheLimit) {
  using namespace std::chrono;
  // 0 becomes 1, not a zero time-out, and a year is capped at the 32-bit unsigned maximum.
  EXPECT_EQ(session_timeout_ms(seconds(0)), 1u);
  EXPECT_EQ(session_timeout_ms(seconds(40)), 40000u);
  EXPECT_EQ(session_timeout_ms(microseconds(1500999)), 1500u);
  EXPECT_EQ(session_timeout_ms(hours(24 * 365)), 4294967295u);
}

// The known_hosts name is the bare host only on port 22. Any other port gives "[host]:port".
TEST(KnownHostName, BareOnPort22BracketsElsewhere) {
  EXPECT_EQ(ssh_detail::known_host_name("example.org", 22), "example.org");
  EXPECT_EQ(ssh_detail::known_host_name("127.0.0.1", 2222), "[127.0.0.1]:2222");
}

// Names are accepted with or without the SIG prefix, and an unknown name gives 0.
TEST(SignalNumber, SshNamesToNumbers) {
  EXPECT_EQ(signal_number("KILL"), 9);
  EXPECT_EQ(signal_number("TERM"), 15);
  EXPECT_EQ(signal_number("SIGSEGV"), 11);
  EXPECT_EQ(signal_number("NOPE"), 0);
}

// The delimiter starts as __TESSORAN_REMOTE_CONFIG_<n>__ and gets "_X" appended while the text
// still contains it. Here the text holds both the base and the base plus "_X", so two additions
// are needed.
TEST(RemoteConfigScript, DelimiterGrowsUntilTheTextNoLongerHoldsIt) {
  EXPECT_EQ(remote_config_delimiter("{}", 17), "__TESSORAN_REMOTE_CONFIG_17__");
  EXPECT_EQ(remote_config_delimiter(
                "a __TESSORAN_REMOTE_CONFIG_17__ __TESSORAN_REMOTE_CONFIG_17___X", 17),
            "__TESSORAN_REMOTE_CONFIG_17___X_X");
}

// A three-line text gives six lines: a command ending in a quoted heredoc opener, the text, the
// delimiter, and a printf that reports the path.
TEST(RemoteConfigScript, FourLinesWithTheTextUnchangedBetweenQuotedDelimiters) {
  std::string script = remote_config_write_script("{\n  \"a\": \"$HOME\"\n}", "__D__");
  std::vector<std::string> lines;
  // Splits on line feeds and keeps the piece after the last one. A trailing line feed would add an
  // empty seventh piece, so the count of six also shows that the script does not end in one.
  for (std::size_t start = 0;;) {
    std::size_t end = script.find('\n', start);
    lines.push_back(script.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 6u);
  // Because the delimiter is quoted in the heredoc opener, sh expands nothing in the body and
  // "$HOME" is written as it stands.
  EXPECT_THAT(lines[0], ::testing::EndsWith("cat > \"$CONFIG_PATH\" <<'__D__'"));
  EXPECT_EQ(lines[1] + "\n" + lines[2] + "\n" + lines[3], "{\n  \"a\": \"$HOME\"\n}");
  EXPECT_EQ(lines[4], "__D__");
  EXPECT_THAT(lines[5], ::testing::StartsWith("printf '__CONFIG_PATH__%s\\n'"));
}

// The script is plain sh: run it here with a private HOME to see every step, including a step that
// fails: the write must stop there and say so.
TEST(RemoteConfigScript, RunsUnderShAndStopsAtTheFirstFailedStep) {
  TempDir home;
  // Writes the script into the private home and runs it with sh, with HOME pointing there,
  // standard output sent to a .out file and errors discarded. Returns the exit status and the
  // captured output.
  auto run = [&](const std::string& text) {
    std::string script = remote_config_write_script(text, remote_config_delimiter(text, 1));
    std::string file = (home.path / "script.sh").string();
    std::ofstream(file) << script;
    std::string command =
        "HOME='" + home.path.string() + "' sh '" + file + "' > '" + file + ".out' 2>/dev/null";
    int status = std::system(command.c_str());
    return std::pair{WEXITSTATUS(status), read_text(file + ".out")};
  };

  auto [first_status, first_out] = run("{\"n\": 1}");
  ASSERT_EQ(first_status, 0);
  auto first = parse_remote_config_write_output(first_out);
  // The script writes to $HOME/.tessoran/tessoran.json and reports that path. On the first write
  // there is nothing to back up.
  EXPECT_EQ(first.config_path, (home.path / ".tessoran/tessoran.json").string());
  EXPECT_FALSE(first.backup_path);
  // The heredoc adds a line feed that the given text lacked.
  EXPECT_EQ(read_text(first.config_path), "{\"n\": 1}\n");
  struct stat info {};
  ASSERT_EQ(::stat((home.path / ".tessoran").c_str(), &info), 0);
  // The folder is owner-only (0700) and the file is owner read and write only (0600).
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first.config_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Two writes within one second keep both earlier versions.
  auto [second_status, second_out] = run("{\"n\": 2}");
  auto [third_status, third_out] = run("{\"n\": 3}");
  ASSERT_EQ(second_status, 0);
  ASSERT_EQ(third_status, 0);
  auto second = parse_remote_config_write_output(second_out);
  auto third = parse_remote_config_write_output(third_out);
  ASSERT_TRUE(second.backup_path && third.backup_path);
  // Backups made within the same second still get distinct names. Each holds the version it
  // replaced: 1 in the second run's backup and 2 in the third's.
  EXPECT_NE(*second.backup_path, *third.backup_path);
  EXPECT_EQ(read_text(*second.backup_path), "{\"n\": 1}\n");
  EXPECT_EQ(read_text(*third.backup_path), "{\"n\": 2}\n");

  // A backup that cannot be made stops the script before the file is touched.
  std::filesystem::permissions(home.path / ".tessoran", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
  // With the folder read-only, the backup step fails for a normal user. Root ignores permission
  // bits, so this check runs only without root.
  if (::geteuid() != 0) {  // root writes anyway
    auto [failed_status, failed_out] = run("{\"n\": 4}");
    EXPECT_NE(failed_status, 0);
    // After the failure no path marker is printed, and the file still holds the third run's text.
    EXPECT_EQ(failed_out.find("__CONFIG_PATH__"), std::string::npos);
    EXPECT_EQ(read_text(first.config_path), "{\"n\": 3}\n");
  }
  // Write permission is restored so that TempDir can remove the folder.
  std::filesystem::permissions(home.path / ".tessoran", std::filesystem::perms::owner_all);
}

// Empty output falls back to "~/.tessoran/tessoran.json". Markers are found after other lines,
// with CR and surrounding blanks trimmed, and the first backup marker wins. A marker with nothing
// after it gives an empty config path or no backup.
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

TEST(TempSecretFiles, PrivateNamedAndHoldingExactlyTheContent) {
  TempDir dir;
  // The key is trimmed and then ends in exactly one line feed, so "\n  KEY TEXT \n\n\n" is stored
  // as "KEY TEXT\n".
  auto key = write_temp_ssh_key_file("\n  KEY TEXT \n\n\n", dir.path);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(read_text(*key), "KEY TEXT\n");
  // The name is a fixed prefix, two numeric fields and six further characters. The extra
  // characters are what keep two files made in the same millisecond apart.
  EXPECT_THAT(key->filename().string(),
              ::testing::MatchesRegex("tessoran-studio-oauth-ssh-[0-9]+-[0-9]+-.{6}\\.pem"));
  struct stat info {};
  ASSERT_EQ(::stat(key->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto other = write_temp_ssh_key_file("KEY TEXT", dir.path);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *key) << "two files in one millisecond must not share a name";

  // write_temp_file stores the content as given, with no trimming, unlike the key writer.
  auto script = write_temp_file("remote-ssh", ".expect", " as given \n", dir.path);
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(read_text(*script), " as given \n");
  EXPECT_THAT(script->filename().string(),
              ::testing::MatchesRegex("tessoran-studio-remote-ssh-[0-9]+-[0-9]+-.{6}\\.expect"));

  // A key made only of blanks is refused with a fixed message.
  EXPECT_EQ(write_temp_ssh_key_file(" \n\t", dir.path).error(), "ssh private key is empty");
  // Creating the file in a folder that does not exist fails with an error naming the file.
  auto missing = write_temp_file("x", ".txt", "secret", dir.path / "absent");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), ::testing::StartsWith("failed to create temp file '"));
}

}  // namespace
}  // namespace studio::exec
