// The instance console on a host of the test OpenSSH server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "install/instance_console.hpp"
#include "support/sshd.hpp"

namespace studio::install {
namespace {

// The fixture supplies `sshd`, whose logins the tests build with the helpers.
class RemoteConsole : public testing::SshdTest {};

// Over SSH, stderr arrives merged into stdout with CRLF line endings. `stderr_text` stays empty
// and the combined output equals stdout. The command is trimmed, and exit code 3 makes the run
// unsuccessful.
TEST_F(RemoteConsole, StandardErrorArrivesInsideStdout) {
  records::ExecuteInstanceCommandRequest request{.command = " echo hi; echo err >&2; exit 3 ",
                                                 .remote = testing::password_login(sshd, sshd.cli)};
  auto answer = run_instance_command(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->success);
  EXPECT_EQ(answer->command, "echo hi; echo err >&2; exit 3");
  EXPECT_EQ(answer->shell, "bash");
  EXPECT_EQ(answer->platform, "linux");
  EXPECT_EQ(answer->exit_code, 3);
  EXPECT_EQ(answer->stdout_text, "hi\r\nerr\r\n");
  EXPECT_EQ(answer->stderr_text, "");
  EXPECT_EQ(answer->combined_output, answer->stdout_text);
}

// `$0` printing bash and the `login_shell` check show the command runs in a bash login shell. The
// single-quote escape reaches it unchanged.
TEST_F(RemoteConsole, RunsSingleQuotesAsTypedInALoginShell) {
  auto answer = execute_remote_instance_command(
      testing::key_login(sshd, sshd.cli),
      "printf '%s|' 'it'\\''s' \"$0\"; shopt -q login_shell && echo login");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->success);
  EXPECT_EQ(answer->stdout_text, "it's|bash|login\r\n");
}

// With a wrong password, the console's error is the same text `open_ssh_session` gives, so the
// session's error passes through unchanged.
TEST_F(RemoteConsole, ASessionThatCannotOpenIsAnErrorText) {
  auto login = testing::password_login(sshd, sshd.cli);
  login.password = "wrong";
  auto answer = execute_remote_instance_command(login, "true");
  ASSERT_FALSE(answer);
  auto direct = ssh::open_ssh_session(login, ssh::kSshTimeout);
  ASSERT_FALSE(direct);
  EXPECT_EQ(answer.error(), direct.error());
}

}  // namespace
}  // namespace studio::install
