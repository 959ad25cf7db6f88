// The instance console on this machine: the shell it picks, what it answers, and what it refuses.

#include "install/instance_console.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace studio::install {
namespace {

using ::testing::ElementsAre;

// When both sides are non-empty they are joined with exactly one "\n", even if stdout already ends
// in one. If either side is empty, the other comes back as is, spaces included.
TEST(CombineCommandOutput, JoinsUntrimmedOutputsWithOneLineFeed) {
  EXPECT_EQ(combine_command_output("", ""), "");
  EXPECT_EQ(combine_command_output("out\n", ""), "out\n");
  EXPECT_EQ(combine_command_output("", " err"), " err");
  EXPECT_EQ(combine_command_output("out\n", "err\n"), "out\n\nerr\n");
}

// Windows gets PowerShell with the command as the last argument. Both linux and macos get `bash
// -c`, and each is reported as platform "linux".
TEST(LocalProcesses, ConsoleShellIsPowerShellOnWindowsAndBashElsewhere) {
  auto windows = local_console_shell("windows", "Get-Date; 'x'");
  EXPECT_EQ(windows.spec.program, "powershell");
  EXPECT_THAT(windows.spec.args,
              ElementsAre("-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "Get-Date; 'x'"));
  EXPECT_EQ(windows.shell, "powershell");
  EXPECT_EQ(windows.platform, "windows");
  for (std::string_view word : {"linux", "macos"}) {
    auto shell = local_console_shell(word, "echo 'x'");
    EXPECT_EQ(shell.spec.program, "bash");
    EXPECT_THAT(shell.spec.args, ElementsAre("-c", "echo 'x'"));
    EXPECT_EQ(shell.shell, "bash");
    EXPECT_EQ(shell.platform, "linux");
  }
}

TEST(ConsoleRefusal, ABlankCommandStartsNothing) {
  // Nobody listens on port 1: the refusal must come before any connection.
  const records::RemoteTessoranConnectionRequest nowhere{
      .host = "127.0.0.1", .port = 1, .username = "u", .password = "p"};
  for (auto remote : {std::optional<records::RemoteTessoranConnectionRequest>{},
                      std::optional<records::RemoteTessoranConnectionRequest>{nowhere}}) {
    auto answer = run_instance_command({.command = " \n\t\u3000", .remote = remote});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "command is required");
  }
}

TEST(LocalConsole, AnswersEveryPartOfTheRun) {
  // The command is trimmed at both ends, the trailing newline included, before it runs and before
  // it is reported.
  auto answer = run_instance_command({.command = "  echo hi; echo err >&2; exit 3 \n"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->success);
  EXPECT_EQ(answer->command, "echo hi; echo err >&2; exit 3");
  EXPECT_EQ(answer->shell, "bash");
  EXPECT_EQ(answer->platform, "linux");
  EXPECT_EQ(answer->exit_code, 3);
  EXPECT_EQ(answer->stdout_text, "hi\n");
  EXPECT_EQ(answer->stderr_text, "err\n");
  // Locally the streams stay apart, and the combined output is stdout, "\n", then stderr.
  EXPECT_EQ(answer->combined_output, "hi\n\nerr\n");
}

TEST(LocalConsole, SuccessFollowsTheExitCodeAloneAndBytesAreDecoded) {
  // Output only on stderr with exit 0 is still a success, and the combined output is just the
  // stderr text.
  auto only_err = execute_local_instance_command("printf 'warn' >&2");
  ASSERT_TRUE(only_err) << only_err.error();
  EXPECT_TRUE(only_err->success);
  EXPECT_EQ(only_err->exit_code, 0);
  EXPECT_EQ(only_err->stdout_text, "");
  EXPECT_EQ(only_err->combined_output, "warn");

  // The invalid byte \377 is decoded as U+FFFD. `kill -TERM $$` kills the shell with signal 15,
  // reported as exit code 128 + 15 = 143, which is not a success.
  auto bad_bytes = execute_local_instance_command("printf 'a\\377b'; kill -TERM $$");
  ASSERT_TRUE(bad_bytes) << bad_bytes.error();
  EXPECT_EQ(bad_bytes->stdout_text, "a\uFFFDb");
  EXPECT_EQ(bad_bytes->exit_code, 128 + 15);
  EXPECT_FALSE(bad_bytes->success);
}

TEST(LocalConsole, TheDurationCoversTheRun) {
  auto answer = execute_local_instance_command("sleep 0.2");
  ASSERT_TRUE(answer) << answer.error();
  // The duration covers at least the 200 ms of `sleep 0.2`.
  EXPECT_GE(answer->duration_ms, 200u);
}

}  // namespace
}  // namespace studio::install
