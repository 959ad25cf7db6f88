#pragma once

// For tests of the commands that open a terminal running the system `ssh`: the command is run
// for real in a detached tmux window against the test SSH server, and the window's text is read
// back. The real `ssh` client runs through a wrapper that keeps it away from this user's own ssh
// configuration, known hosts and agent.

#include <filesystem>
#include <string>

#include "support/sshd.hpp"

namespace studio::testing {

class TmuxTerminalTest : public SshdTest {
 protected:
  // Skips without tmux or expect; puts the ssh wrapper first on PATH.
  void SetUp() override;
  // Puts PATH back and ends the tmux server.
  void TearDown() override;

  // Runs the shell command `command` in a detached tmux window and answers the window's text
  // once the command has ended (the text then holds "exit-status:<code>"), or after 30 s.
  std::string run_in_tmux(const std::string& command);

  // Starts `command` in a detached tmux window and returns at once; capture() reads the window.
  bool start_in_tmux(const std::string& command);
  std::string capture();
  void end_tmux();

  std::filesystem::path bin = home.path() / "bin";
  std::filesystem::path client_known_hosts = home.path() / "known_hosts";
  std::filesystem::path socket = home.path() / "tmux.sock";

 private:
  std::string saved_path_;
};

}  // namespace studio::testing
