// The ssh login commands, run for real against the test SSH server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/visible_terminal.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_terminal.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;

// The generated terminal command, run for real in a tmux window: the system `ssh` logs in to the
// test server (with the saved password typed by expect, or with the key) and runs the remote
// command; nothing of the key, the password or the script is left afterwards.
using TerminalLoginTest = testing::TmuxTerminalTest;

TEST_F(TerminalLoginTest, LogsInWithTheSavedPasswordAndWithTheKey) {
  const std::string remote = "echo \"login-ok:$(id -un)\"";
  for (const auto& login :
       {testing::password_login(sshd, sshd.bare), testing::key_login(sshd, sshd.bare)}) {
    SCOPED_TRACE(*login.auth_method);
    auto command = build_ssh_terminal_command(login, remote, std::nullopt);
    ASSERT_TRUE(command) << command.error();
    EXPECT_FALSE(testing::names_in(temp.path()).empty());
    std::string pane = run_in_tmux(*command);
    EXPECT_NE(pane.find("login-ok:" + sshd.bare.name), std::string::npos) << pane;
    EXPECT_NE(pane.find("exit-status:0"), std::string::npos) << pane;
    EXPECT_EQ(pane.find(sshd.bare.password), std::string::npos);
    EXPECT_TRUE(testing::names_in(temp.path()).empty());
  }
  // The first login recorded the server's key for the next ones.
  EXPECT_NE(testing::read_text(client_known_hosts).find("ssh-ed25519"), std::string::npos);
}

TEST_F(TerminalLoginTest, AWrongPasswordIsTypedOnceThenLeftToTheUser) {
  auto login = testing::password_login(sshd, sshd.bare);
  login.password = "not-the-password";
  auto command = build_ssh_terminal_command(login, "echo login-$((1+1))-ok", std::nullopt);
  ASSERT_TRUE(command) << command.error();
  // The window is closed once ssh asks a second time; the files go with the command's end.
  ASSERT_TRUE(start_in_tmux(*command + "; sleep 120"));
  std::string pane;
  auto prompts = [&] {
    std::size_t count = 0;
    for (std::size_t at = pane.find("password:"); at != std::string::npos;
         at = pane.find("password:", at + 1)) {
      ++count;
    }
    return count;
  };
  for (int i = 0; i < 150 && prompts() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane = capture();
  }
  EXPECT_EQ(prompts(), 2u) << pane;
  // Nothing answers the second prompt: it is still waiting a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pane = capture();
  EXPECT_EQ(prompts(), 2u) << pane;
  EXPECT_EQ(pane.find("login-2-ok"), std::string::npos) << pane;
  // The window is closed with ssh still asking: the removal after it never runs, yet the
  // password and the script are gone already.
  end_tmux();
  EXPECT_TRUE(testing::names_in(temp.path()).empty());
}

}  // namespace
}  // namespace studio::runtime
