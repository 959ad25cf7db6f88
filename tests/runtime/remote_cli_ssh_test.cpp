// The runtime CLI on a remote host: each argument reaches it as one word; its absence is a failure
// with its output. The double's scenario and call log live in the test user's home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/remote_cli.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"
#include "support/sshd.hpp"

namespace studio::runtime {
namespace {

using ::testing::StartsWith;
using RemoteCliTest = testing::SshdTest;

TEST_F(RemoteCliTest, RuntimeCliGetsEachArgumentAsOneWord) {
  auto login = testing::password_login(sshd, sshd.cli);
  auto session = ssh::open_ssh_session(login, ssh::kSshTimeout);
  ASSERT_TRUE(session) << session.error();

  auto direct = ssh::run_remote_command(*session, "tessoran --version");
  ASSERT_TRUE(direct) << direct.error();
  auto version = run_remote_tessoran_cli(*session, {"--version"});
  ASSERT_TRUE(version) << version.error();
  EXPECT_FALSE(version->empty());
  EXPECT_EQ(*version + "\n", direct->stdout_text);

  // The double answers these arguments with success whatever they hold.
  ASSERT_TRUE(ssh::run_remote_command(
      *session,
      "mkdir -p ~/.tessoran-double && printf '%s' "
      "'{\"rules\":[{\"argv\":[\"agents\",\"...\"],\"stdout\":\"ok\",\"exit\":0}]}' "
      "> ~/.tessoran-double/scenario.json"));
  std::vector<std::string> args{"agents", "it's a \"test\"", "$HOME", "", "ü;`id`"};
  auto quoted = run_remote_tessoran_cli(*session, args);
  ASSERT_TRUE(quoted) << quoted.error();
  ASSERT_TRUE(ssh::run_remote_command(*session, "rm -f ~/.tessoran-double/scenario.json"));
  auto log = ssh::run_remote_command(*session, "tail -n 1 ~/.tessoran-double/calls.jsonl");
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(nlohmann::json::parse(log->stdout_text).at("argv"), nlohmann::json(args));
}

TEST_F(RemoteCliTest, RuntimeCliMissingOnThePathIsAFailureWithItsOutput) {
  auto session = ssh::open_ssh_session(testing::password_login(sshd, sshd.bare), ssh::kSshTimeout);
  ASSERT_TRUE(session) << session.error();
  auto result = run_remote_tessoran_cli(*session, {"--version"});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("remote tessoran command failed (exit code: 127). "));
  EXPECT_THAT(result.error(), ::testing::HasSubstr("tessoran"));
}

}  // namespace
}  // namespace studio::runtime
