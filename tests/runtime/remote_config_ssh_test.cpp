// The runtime's configuration file in the test users' home folders, read and written over SSH.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/remote_config.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"

namespace studio::runtime {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

using RemoteConfigTest = testing::SshdTest;

// One configuration file is taken through absence, a first write, an overwrite with a backup, a
// read-back and blank reads. Each step relies on the remote state that the step before it left
// behind.
TEST_F(RemoteConfigTest, ConfigurationReadAndWriteWithBackups) {
  auto login = testing::key_login(sshd, sshd.bare);
  // Removing the folder first means the opening read finds no file, whatever an earlier run left
  // in the home.
  run_remote(login, "rm -rf ~/.tessoran");

  // A missing file is a success that holds an empty optional, not an error. The outer result must
  // be true while the inner value is false.
  auto nothing = read_remote_config(login);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_FALSE(*nothing);

  // Nothing existed before this write, so no backup is made. The reported path is the home
  // expanded to an absolute path.
  auto first = write_remote_config(login, "{\"first\": true}");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->config_path, sshd.bare.home + "/.tessoran/tessoran.json");
  EXPECT_FALSE(first->backup_path);
  // stat prints one mode per line in argument order, so this single comparison checks 700 on the
  // folder and 600 on the file.
  EXPECT_EQ(run_remote(login, "stat -c %a ~/.tessoran ~/.tessoran/tessoran.json"), "700\n600\n");

  // Everything a shell could expand, and the delimiter itself, must arrive literally.
  std::string tricky =
      "{\n  \"a\": \"$HOME `id` $(id) 'single' \\\"\",\n"
      "  \"b\": \"__TESSORAN_REMOTE_CONFIG_1__\"\n}\n__TESSORAN_REMOTE_CONFIG_";
  // The text holds the numbered delimiter and ends with the delimiter's prefix. The writer
  // therefore has to pick a delimiter the text does not contain, and the shell must expand none of
  // the $, backticks or quotes.
  auto second = write_remote_config(login, tricky);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(second->backup_path);
  // Only the run of digits between "backup-" and ".json" varies; the rest of the backup name is
  // fixed.
  EXPECT_THAT(*second->backup_path,
              MatchesRegex(sshd.bare.home + "/\\.tessoran/tessoran\\.backup-[0-9]+\\.json"));
  // The backup holds the previous content, with the one newline that the first write appended.
  EXPECT_EQ(run_remote(login, "cat " + ssh::shell_single_quote(*second->backup_path)),
            "{\"first\": true}\n");
  // The write appends exactly one newline after the text.
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.json"), tricky + "\n");

  auto read_back = read_remote_config(login);
  ASSERT_TRUE(read_back) << read_back.error();
  // Reading drops the appended newline, so the round trip returns the written text byte for byte.
  EXPECT_EQ(*read_back, tricky);

  // A file holding only whitespace, or only the not-found marker among whitespace, reads as no
  // configuration rather than as text.
  for (const char* content : {" \n\n\t", "\n__TESSORAN_CONFIG_NOT_FOUND__ \n"}) {
    run_remote(login,
               "printf '%s' " + ssh::shell_single_quote(content) + " > ~/.tessoran/tessoran.json");
    auto blank = read_remote_config(login);
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_FALSE(*blank) << content;
  }
  // Blank lines and spaces around the content are trimmed from what is read back.
  run_remote(login, "printf '\\n  {\"x\": 1}  \\n' > ~/.tessoran/tessoran.json");
  EXPECT_EQ(read_remote_config(login).value(), "{\"x\": 1}");
}

TEST_F(RemoteConfigTest, AFailedConfigurationStepFailsTheWrite) {
  auto login = testing::key_login(sshd, sshd.bare);
  // A folder where the file should be: the write cannot replace it.
  run_remote(login, "rm -rf ~/.tessoran && mkdir -p ~/.tessoran/tessoran.json");
  // A folder that sits at the file's path makes the script's write fail. The error must give the
  // exit code and name the file.
  auto written = write_remote_config(login, "{}");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("failed to write remote tessoran config (exit code: "));
  EXPECT_THAT(written.error(), ::testing::HasSubstr("tessoran.json"));

  // Mode 500 on the home takes away write permission, so creating ~/.tessoran fails before
  // anything is written.
  run_remote(login, "rm -rf ~/.tessoran && chmod 500 ~");
  auto no_folder = write_remote_config(login, "{}");
  // The mode is restored before any ASSERT, because a failing ASSERT returns early and would leave
  // the home unwritable for later tests.
  run_remote(login, "chmod 755 ~");
  ASSERT_FALSE(no_folder);
  EXPECT_THAT(no_folder.error(), StartsWith("failed to write remote tessoran config (exit code: "));
}

// Session failures pass through unchanged: a wrong password gives the authentication error, and an
// empty host is refused with its own message.
TEST_F(RemoteConfigTest, ConfigurationCallsPassSessionFailuresOn) {
  auto login = testing::password_login(sshd, sshd.bare);
  login.password = "wrong";
  EXPECT_THAT(read_remote_config(login).error(), StartsWith("ssh password auth failed: "));
  EXPECT_THAT(write_remote_config(login, "{}").error(), StartsWith("ssh password auth failed: "));
  login.host = "";
  EXPECT_EQ(read_remote_config(login).error(), "remote host is required");
  // The request-based entry point counts a username of only spaces as missing.
  records::LoadRemoteRoleProfileRequest request;
  request.host = sshd.host;
  request.port = sshd.port;
  request.username = " ";
  EXPECT_EQ(read_remote_config_for_request(request).error(), "remote username is required");
}

// Far past what one SSH request can carry (about 40 KB).
TEST_F(RemoteConfigTest, ALargeConfigurationIsWrittenWhole) {
  auto login = testing::key_login(sshd, sshd.bare);
  run_remote(login, "rm -rf ~/.tessoran");
  std::string big = "{\n  \"agents\": [\n";
  // Lines are appended until the text passes 200 KiB (204800 bytes). Each line carries
  // shell-expandable characters, so besides its size the whole text must also arrive literally.
  for (int i = 0; big.size() < 200 * 1024; ++i)
    big += "    {\"id\": \"agent-" + std::to_string(i) + "\", \"note\": \"$HOME `id` 'q'\"},\n";
  big += "    {\"id\": \"last\"}\n  ]\n}";
  auto written = write_remote_config(login, big);
  ASSERT_TRUE(written) << written.error();
  auto read_back = read_remote_config(login);
  ASSERT_TRUE(read_back) << read_back.error();
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of 200 KiB.
  EXPECT_TRUE(*read_back == big) << "the configuration read back differs";
  run_remote(login, "rm -rf ~/.tessoran");
}

}  // namespace
}  // namespace studio::runtime
