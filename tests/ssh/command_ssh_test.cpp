// Remote commands, quoting and SCP against the real test sshd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "ssh/command.hpp"
#include "ssh/remote_file.hpp"
#include "ssh/scp.hpp"
#include "support/sshd.hpp"

namespace studio::ssh {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using ::testing::StartsWith;

// Each test shares one session as the cli user, opened in SetUp. run() throws only when the
// command cannot be run at all and returns a nonzero exit as data.
class SshCommandTest : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped())
      return;
    session.emplace(open(testing::password_login(sshd, sshd.cli)));
  }

  RemoteCommandOutput run(std::string_view command) {
    auto output = run_remote_command(*session, command);
    if (!output)
      throw std::runtime_error(output.error());
    return *output;
  }

  std::optional<SshSession> session;
};

TEST_F(SshCommandTest, PlainRunKeepsBothStreamsAndTheExitStatus) {
  // The two streams stay apart, nothing is added to either one, and the shell's exit code comes
  // back unchanged.
  auto output = run("printf 'out\\nput'; printf 'err' >&2; exit 3");
  EXPECT_EQ(output.stdout_text, "out\nput");
  EXPECT_EQ(output.stderr_text, "err");
  EXPECT_EQ(output.exit_status, 3);
}

// The server sends a stream only while that stream's window has room: a command that fills
// standard error before writing anything to standard output stalls unless both are read together.
TEST_F(SshCommandTest, FiveMebibytesOnStandardErrorBeforeAnyStandardOutput) {
  auto output = run("head -c 5242880 /dev/zero | tr '\\0' e >&2; printf done");
  // 5242880 bytes is 5 MiB. find_first_not_of checks that every byte of stderr is 'e', so no
  // stdout data leaked into it.
  EXPECT_EQ(output.stdout_text, "done");
  ASSERT_EQ(output.stderr_text.size(), 5u * 1024 * 1024);
  EXPECT_EQ(output.stderr_text.find_first_not_of('e'), std::string::npos);
  EXPECT_EQ(output.exit_status, 0);
}

TEST_F(SshCommandTest, PseudoTerminalRunMergesStreamsInALoginShell) {
  // Through the pseudo-terminal, stderr is merged into stdout in the order it was written, and
  // line ends come back as "\r\n". The shell is a login shell, with TERM set to dumb, NO_COLOR set
  // to 1 and a terminal on stdin.
  auto output = run_remote_command_in_pty(
      *session,
      "printf out; printf err >&2; echo \" $TERM $NO_COLOR\"; shopt -q login_shell "
      "&& echo login; [ -t 0 ] && echo tty; exit 4");
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "outerr dumb 1\r\nlogin\r\ntty\r\n");
  EXPECT_EQ(output->stderr_text, "");
  EXPECT_EQ(output->exit_status, 4);
}

TEST_F(SshCommandTest, ACommandKilledByASignalFailsWith128PlusItsNumber) {
  // The shell kills itself: KILL (9) gives 137, TERM (15) gives 143 and, in the pseudo-terminal,
  // SEGV (11) gives 139.
  EXPECT_EQ(run("kill -KILL $$").exit_status, 128 + 9);
  EXPECT_EQ(run("kill -TERM $$").exit_status, 128 + 15);
  auto in_pty = run_remote_command_in_pty(*session, "kill -SEGV $$");
  ASSERT_TRUE(in_pty) << in_pty.error();
  EXPECT_EQ(in_pty->exit_status, 128 + 11);
}

TEST_F(SshCommandTest, OutputThatIsNotUtf8IsAFailureNotReplacedText) {
  // The byte \377 is not valid UTF-8, so the whole call fails. The error names the stream holding
  // the bad byte, even when the other stream was valid.
  auto out = run_remote_command(*session, "printf 'a\\377b'");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error(), StartsWith("failed to read remote stdout: "));
  auto err = run_remote_command(*session, "printf 'ok'; printf '\\300' >&2");
  ASSERT_FALSE(err);
  EXPECT_THAT(err.error(), StartsWith("failed to read remote stderr: "));
}

TEST_F(SshCommandTest, StandardInputIsAtEndRightAway) {
  // With a short time-out a command waiting for input would fail the read instead.
  auto quick = open_ssh_session(testing::password_login(sshd, sshd.cli), std::chrono::seconds(3));
  ASSERT_TRUE(quick) << quick.error();
  // cat sees end of input at once, then read fails, so "eof" is printed.
  auto output = run_remote_command(*quick, "cat; read line || echo eof");
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "eof\n");
}

// Four commands on one session at the same time. The first waits for a file that the last one,
// started after it, creates: run one after another, the first would never end.
TEST_F(SshCommandTest, FourCommandsAtOnceOnOneSessionKeepTheirOutputsApart) {
  // The process id in the file name keeps concurrent runs apart, and the path is single-quoted for
  // the shell.
  std::string marker =
      shell_single_quote(sshd.cli.home + "/together-" + std::to_string(::getpid()) + ".done");
  struct Case {
    std::string command;
    std::string out;
    std::string err;
    int status;
  };
  std::string numbers;
  for (int i = 1; i <= 100000; ++i)
    numbers += std::to_string(i) + "\n";
  std::string interleaved_out, interleaved_err;
  for (int i = 1; i <= 40; ++i) {
    interleaved_out += "out" + std::to_string(i) + "\n";
    interleaved_err += "err" + std::to_string(i) + "\n";
  }
  const std::vector<Case> cases{
      {"while [ ! -e " + marker + " ]; do sleep 0.05; done; printf waited; exit 1", "waited", "",
       1},
      {"seq 1 100000", numbers, "", 0},
      {"head -c 2000000 /dev/zero | tr '\\0' e >&2; printf two; exit 2", "two",
       std::string(2000000, 'e'), 2},
      {"for i in $(seq 1 40); do echo out$i; echo err$i >&2; sleep 0.01; done; touch " + marker +
           "; exit 3",
       interleaved_out, interleaved_err, 3},
  };
  // Each slot starts as a "not run" failure, so a thread that never stores its result fails the
  // check.
  std::vector<Result<RemoteCommandOutput>> results(cases.size(), fail("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = run_remote_command(*session, cases[i].command); });
    // The 50 ms stagger starts the commands in order, so the first is already waiting when the
    // last creates the marker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& thread : threads)
    thread.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command.substr(0, 60));
    ASSERT_TRUE(results[i]) << results[i].error();
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing megabytes, and only the
    // first 200 characters are shown.
    EXPECT_TRUE(results[i]->stdout_text == cases[i].out) << results[i]->stdout_text.substr(0, 200);
    EXPECT_TRUE(results[i]->stderr_text == cases[i].err) << results[i]->stderr_text.substr(0, 200);
    EXPECT_EQ(results[i]->exit_status, cases[i].status);
  }
  run("rm -f " + marker);
}

// libssh2 sends no packet of more than 40000 bytes: a longer command travels another way and
// runs the same, in the same shell, leaving nothing behind in /tmp.
TEST_F(SshCommandTest, CommandsOfAnyLengthRunTheSame) {
  std::string text;
  // Each line mixes shell-special characters with a non-ASCII letter, and the lines repeat until
  // the text passes 200 KiB.
  for (int i = 0; text.size() < 200 * 1024; ++i)
    text += "line " + std::to_string(i) + ": $HOME `id` 'q' \"dq\" \\ ü\n";
  std::string target = sshd.cli.home + "/long-" + std::to_string(::getpid()) + ".txt";
  // The count of leftover temporary command files before the run is compared with the count
  // afterwards.
  auto left_before = run("ls /tmp | grep -c '^tessoran-studio-command-' || true").stdout_text;
  // The here-document writes the text plus a newline, so wc reports size + 1. cat drains stdin,
  // and exit 5 shows that the last line ran in the same shell.
  auto output = run(heredoc_write(shell_single_quote(target), "__END__", text) + "\nwc -c < " +
                    shell_single_quote(target) + "; cat >/dev/null; exit 5");
  EXPECT_EQ(output.exit_status, 5);
  EXPECT_EQ(output.stdout_text, std::to_string(text.size() + 1) + "\n");
  EXPECT_EQ(output.stderr_text, "");
  EXPECT_TRUE(run("cat " + shell_single_quote(target)).stdout_text == text + "\n");
  EXPECT_EQ(run("ls /tmp | grep -c '^tessoran-studio-command-' || true").stdout_text, left_before);

  // The pseudo-terminal path carries a 60000-character single-quoted argument, which is over the
  // 40000-byte packet limit.
  auto in_pty = run_remote_command_in_pty(
      *session, "printf '%s' " + shell_single_quote(text.substr(0, 60000)) + " | wc -c");
  ASSERT_TRUE(in_pty) << in_pty.error();
  EXPECT_EQ(in_pty->stdout_text, "60000\r\n");
  run("rm -f " + shell_single_quote(target));
}

TEST_F(SshCommandTest, QuotedWordsReachTheRemoteShellUnchanged) {
  const std::vector<std::string> hostile{
      "",   "it's",     "''",        "$(touch ~/pwned)", "`id`",   "$HOME",  "a\nb\n",
      "\\", "\"",       "* ?",       "; exit 9",         "ü 🚀 \t", "!event", "%s%n",
      "-n", "a'b\"c$d", "  spaced  "};
  std::string command = "printf '%s\\0'";
  // Each word is quoted separately, and printf ends each one with a NUL byte, so splitting on NUL
  // recovers the words, including the empty one. Empty stderr shows that no substitution ran.
  for (const auto& word : shell_quote_args(hostile))
    command += " " + word;
  auto output = run(command + "; [ -e ~/pwned ] && echo PWNED >&2; true");
  EXPECT_EQ(output.stderr_text, "");
  std::vector<std::string> received;
  for (std::size_t start = 0; start < output.stdout_text.size();) {
    std::size_t end = output.stdout_text.find('\0', start);
    received.push_back(output.stdout_text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(received, hostile);

  // Through the pseudo-terminal the command is quoted once more for bash -lc.
  for (const std::string word : {"it's", "$(id) `id` $HOME", "a'\"'\"'b", "ü \\ \"q\""}) {
    // printf '%s' adds no newline, so the pseudo-terminal's "\r\n" never appears in the output.
    auto pty = run_remote_command_in_pty(*session, "printf '%s' " + shell_single_quote(word));
    ASSERT_TRUE(pty) << pty.error();
    EXPECT_EQ(pty->stdout_text, word);
  }
}

TEST_F(SshCommandTest, RemoteHomeIsTheLoginUsersHome) {
  // resolve_remote_home connects on its own from the request and returns the path with no trailing
  // newline.
  auto home_of_cli = resolve_remote_home(testing::password_login(sshd, sshd.cli));
  ASSERT_TRUE(home_of_cli) << home_of_cli.error();
  EXPECT_EQ(*home_of_cli, sshd.cli.home);

  // A key login for the bare user, given the cli user's key, fails during authentication.
  auto wrong = testing::key_login(sshd, sshd.bare);
  wrong.ssh_private_key = sshd.cli.private_key;
  EXPECT_THAT(resolve_remote_home(wrong).error(), StartsWith("ssh key auth failed: "));
}

TEST_F(SshCommandTest, ScpRoundTripOfOneMebibyte) {
  std::string data(1 << 20, '\0');
  // The fixed seed 42 makes the 1 MiB of pseudo-random bytes the same on every run.
  std::mt19937 random(42);
  for (auto& byte : data)
    byte = static_cast<char>(random());
  auto local = temp.path() / "up.bin";
  std::ofstream(local, std::ios::binary) << data;
  std::string remote = sshd.cli.home + "/scp-" + std::to_string(::getpid()) + ".bin";

  auto up = scp_upload_file(*session, local, remote, 0640);
  ASSERT_TRUE(up) << up.error();
  // The upload sets mode 0640, and stat shows 1048576 bytes with mode 640.
  EXPECT_EQ(run("stat -c '%s %a' " + shell_single_quote(remote)).stdout_text, "1048576 640\n");

  auto back = temp.path() / "down.bin";
  auto down = scp_download_file(*session, remote, back);
  ASSERT_TRUE(down) << down.error();
  EXPECT_TRUE(read_text(back) == data) << "downloaded bytes differ";
  run("rm -f " + shell_single_quote(remote));
}

TEST_F(SshCommandTest, ScpFailuresNameTheFilesAndLeaveNothingBehind) {
  // A failed download names both paths and leaves no partial local file behind.
  auto missing_remote = scp_download_file(*session, "/nonexistent/file", temp.path() / "x");
  ASSERT_FALSE(missing_remote);
  EXPECT_THAT(missing_remote.error(), StartsWith("failed to download '/nonexistent/file' to '" +
                                                 (temp.path() / "x").string() + "': "));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "x"));

  // A missing local file reports the system's error text.
  auto missing_local = scp_upload_file(*session, temp.path() / "absent", sshd.cli.home + "/y");
  ASSERT_FALSE(missing_local);
  EXPECT_THAT(missing_local.error(), HasSubstr("No such file or directory"));

  std::ofstream(temp.path() / "small") << "data";
  auto unwritable = scp_upload_file(*session, temp.path() / "small", "/nonexistent/dir/file");
  ASSERT_FALSE(unwritable);
  EXPECT_THAT(unwritable.error(), StartsWith("failed to upload '"));

  // The session stays usable after a failed transfer.
  EXPECT_EQ(run("echo still").stdout_text, "still\n");
}

}  // namespace
}  // namespace studio::ssh
