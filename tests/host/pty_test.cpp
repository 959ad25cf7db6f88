#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "host/host.hpp"
#include "host/windows_text.hpp"

namespace studio::host {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<PtyProcess> start_shell(const std::string& script, TerminalSize size = {}) {
  auto terminal = current().open_pty(size);
  EXPECT_TRUE(terminal) << terminal.error();
  auto child = (*terminal)->start(
      ProcessSpec{.program = "/bin/sh", .args = {"-c", script}, .env = {{"GREETING", "hello"}}});
  EXPECT_TRUE(child) << child.error();
  return *child;
}

// Everything the child prints until the end of its output.
std::string read_all(PtyProcess& pty) {
  std::string text;
  std::array<char, 256> buffer{};
  for (;;) {
    auto n = pty.read(buffer);
    EXPECT_TRUE(n) << n.error();
    if (!n || *n == 0) {
      return text;
    }
    text.append(buffer.data(), *n);
  }
}

TEST(Pty, ChildRunsOnItsOwnTerminalAndItsOutputEnds) {
  auto pty = start_shell(
      "[ -t 0 ] && echo tty; stty size; echo \"$GREETING\"; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader; printf 'no line end'",
      TerminalSize{50, 180});
  EXPECT_EQ(read_all(*pty), "tty\r\n50 180\r\nhello\r\nleader\r\nno line end");
  EXPECT_EQ(pty->wait().value(), 0u);
  EXPECT_EQ(pty->try_wait().value(), 0u);
}

TEST(Pty, InputIsTypedAndExitCodesCount) {
  auto pty = start_shell("read line; echo \"got <$line>\"; exit 7");
  ASSERT_TRUE(pty->write("two words\r"));
  std::string out = read_all(*pty);
  EXPECT_NE(out.find("got <two words>"), std::string::npos) << out;
  EXPECT_EQ(pty->wait().value(), 7u);
}

TEST(Pty, KillEndsTheGroupAndReportsTheSignal) {
  auto pty = start_shell("sleep 30 & sleep 30");
  EXPECT_FALSE(pty->try_wait().value());
  ASSERT_TRUE(pty->kill());
  EXPECT_EQ(pty->wait().value(), 128u + SIGKILL);
  EXPECT_EQ(read_all(*pty), "");  // the background sleep is gone too, so the output ends
  ASSERT_TRUE(pty->kill());       // a child already gone is no error
}

TEST(Pty, EndOutputStopsAReadThatWouldWaitForEver) {
  // The child leaves a process behind that keeps the terminal open and silent.
  auto pty = start_shell("(sleep 30 &); echo bye");
  EXPECT_EQ(pty->wait().value(), 0u);
  std::string seen;
  std::thread reader([&] { seen = read_all(*pty); });
  std::this_thread::sleep_for(300ms);
  auto began = std::chrono::steady_clock::now();
  pty->end_output(200ms, 3s);
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(seen, "bye\r\n");
}

TEST(Pty, AWaitForTheExitEndsAtTheExitOrAWake) {
  auto pty = start_shell("sleep 1; exit 4");
  auto began = std::chrono::steady_clock::now();
  pty->wake_waiter();  // a wake given before the wait ends it
  pty->wait_for_exit(30s);
  EXPECT_FALSE(*pty->try_wait());

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    pty->wake_waiter();
  });
  pty->wait_for_exit(30s);
  EXPECT_FALSE(*pty->try_wait());
  waker.join();

  pty->wait_for_exit(30s);  // the exit itself ends this one, long before the limit
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
  EXPECT_EQ(*pty->try_wait(), 4u);
}

TEST(Pty, NoOtherChildInheritsTheTerminal) {
  auto pty = start_shell("echo started; sleep 1");
  // A child started at the same time through the ordinary runner ends and is drained at once:
  // it holds no descriptor of the terminal, so the terminal's output ends with the shell.
  auto other =
      current().run(ProcessSpec{.program = "/bin/sh", .args = {"-c", "ls -l /proc/self/fd"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->stdout_bytes.find("/dev/pts"), std::string::npos) << other->stdout_bytes;
  EXPECT_EQ(read_all(*pty), "started\r\n");
}

TEST(Pty, HostsWithoutTerminalsRefuse) {
  struct NoTerminals final : Host {
    std::string_view system_word() const override { return "linux"; }
    std::optional<std::string> env(std::string_view) const override { return std::nullopt; }
    bool exists(const std::string&) const override { return false; }
    bool is_executable_file(const std::string&) const override { return false; }
    std::optional<std::string> resolve(const std::string&) const override { return std::nullopt; }
    Result<ProcessOutput> run(const ProcessSpec&) const override { return fail("no"); }
  } fake;
  EXPECT_EQ(fake.open_pty({}).error(), "this host has no pseudo-terminals");
}

TEST(WindowsText, PseudoConsoleCommandCallsTheCli) {
  auto command = windows::pseudo_console_cli_command(
      "C:\\Program Files\\Tessoran\\tessoran.cmd", {"models", "auth", "login", "--provider", "a"});
  EXPECT_EQ(windows::process_command_line(command.program, command.args),
            "cmd.exe /d /s /c call \"C:\\Program Files\\Tessoran\\tessoran.cmd\" models auth login "
            "--provider a");
}

}  // namespace
}  // namespace studio::host
