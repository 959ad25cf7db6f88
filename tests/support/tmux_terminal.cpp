/*
 * Drives a real terminal session for tests. SetUp runs after the SSH server fixture's own setup;
 * it checks for tmux and expect, writes the ssh wrapper into bin and puts bin first on this
 * process's PATH. start_in_tmux launches a detached 200x50 tmux session on a socket in the test
 * home. capture copies the pane's text through a file, and end_tmux kills that server. run_in_tmux
 * chains these, polling until the command's exit status shows.
 */
#include "support/tmux_terminal.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ssh/command.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::testing {

namespace fs = std::filesystem;

void TmuxTerminalTest::SetUp() {
  SshdTest::SetUp();
  if (IsSkipped()) {
    return;
  }
  // GTEST_SKIP returns from SetUp, so nothing below runs unless both tools are found.
  if (std::system("command -v tmux >/dev/null && command -v expect >/dev/null") != 0) {
    GTEST_SKIP() << "tmux or expect is not installed";
  }
  write_isolated_ssh_client(bin, client_known_hosts);
  saved_path_ = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
}

void TmuxTerminalTest::TearDown() {
  if (!saved_path_.empty()) {
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  end_tmux();
}

bool TmuxTerminalTest::start_in_tmux(const std::string& command) {
  // The window's shell gets bin ahead of its own PATH, so the wrapper is the ssh it finds.
  std::string shell = "PATH=" + ssh::shell_single_quote(bin.string()) + ":\"$PATH\"; " + command;
  std::string start = "tmux -S " + socket.string() + " new-session -d -x 200 -y 50 " +
                      ssh::shell_single_quote(shell);
  // A tmux server started while the machine is busy now and then quits before its client
  // connects ("server exited unexpectedly"); that is tmux's start-up, not the login under test.
  int started = -1;
  // At most three attempts; the loop stops at the first exit status of 0.
  for (int attempt = 0; attempt < 3 && started != 0; ++attempt) {
    started = std::system(start.c_str());
  }
  return started == 0;
}

std::string TmuxTerminalTest::capture() {
  auto file = home.path() / "pane";
  std::system(("tmux -S " + socket.string() + " capture-pane -p -J > " + file.string()).c_str());
  return read_text(file);
}

void TmuxTerminalTest::end_tmux() {
  std::system(("tmux -S " + socket.string() + " kill-server 2>/dev/null").c_str());
}

std::string TmuxTerminalTest::run_in_tmux(const std::string& command) {
  // The trailing sleep keeps the window open after the command ends, so its text can still be
  // captured.
  EXPECT_TRUE(start_in_tmux(command + "; echo \"exit-status:$?\"; sleep 120"));
  std::string pane;
  // 300 polls 100 ms apart bound the wait at about 30 s.
  for (int i = 0; i < 300 && pane.find("exit-status:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane = capture();
  }
  end_tmux();
  return pane;
}

}  // namespace studio::testing
