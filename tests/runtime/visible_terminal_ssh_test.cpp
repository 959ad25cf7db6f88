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

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;

// The generated terminal command, run for real in a tmux window: the system `ssh` logs in to the
// test server (with the saved password typed by expect, or with the key) and runs the remote
// command; nothing of the key, the password or the script is left afterwards.
class TerminalLoginTest : public testing::SshdTest {
 protected:
  void SetUp() override {
    testing::SshdTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (std::system("command -v tmux >/dev/null && command -v expect >/dev/null") != 0) {
      GTEST_SKIP() << "tmux or expect is not installed";
    }
    // The real client, kept away from this user's own ssh files and agent.
    fs::create_directories(bin);
    std::ofstream(bin / "ssh") << "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o UserKnownHostsFile="
                               << client_known_hosts.string()
                               << " -o GlobalKnownHostsFile=/dev/null -o IdentityAgent=none "
                                  "-o IdentitiesOnly=yes \"$@\"\n";
    fs::permissions(bin / "ssh", fs::perms::owner_all);
    saved_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  }

  void TearDown() override {
    if (!saved_path.empty()) {
      ::setenv("PATH", saved_path.c_str(), 1);
    }
    std::system(("tmux -S " + socket.string() + " kill-server 2>/dev/null").c_str());
  }

  // Runs `command` in a detached tmux window and answers the window's text once `done` shows.
  std::string run_in_tmux(const std::string& command) {
    std::string shell = "PATH=" + ssh::shell_single_quote(bin.string()) + ":\"$PATH\"; " + command +
                        "; echo \"exit-status:$?\"; sleep 120";
    std::string start = "tmux -S " + socket.string() + " new-session -d -x 200 -y 50 " +
                        ssh::shell_single_quote(shell);
    // A tmux server started while the machine is busy now and then quits before its client
    // connects ("server exited unexpectedly"); that is tmux's start-up, not the login under test.
    int started = -1;
    for (int attempt = 0; attempt < 3 && started != 0; ++attempt) {
      started = std::system(start.c_str());
    }
    EXPECT_EQ(started, 0);
    std::string pane;
    auto capture = home.path() / "pane";
    for (int i = 0; i < 300 && pane.find("exit-status:") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::system(
          ("tmux -S " + socket.string() + " capture-pane -p -J > " + capture.string()).c_str());
      pane = testing::read_text(capture);
    }
    std::system(("tmux -S " + socket.string() + " kill-server 2>/dev/null").c_str());
    return pane;
  }

  fs::path bin = home.path() / "bin";
  fs::path client_known_hosts = home.path() / "known_hosts";
  fs::path socket = home.path() / "tmux.sock";
  std::string saved_path;
};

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
  std::string start = "tmux -S " + socket.string() + " new-session -d -x 200 -y 50 " +
                      ssh::shell_single_quote("PATH=" + ssh::shell_single_quote(bin.string()) +
                                              ":\"$PATH\"; " + *command + "; sleep 120");
  ASSERT_EQ(std::system(start.c_str()), 0);
  std::string pane;
  auto capture = home.path() / "pane";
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
    std::system(
        ("tmux -S " + socket.string() + " capture-pane -p -J > " + capture.string()).c_str());
    pane = testing::read_text(capture);
  }
  EXPECT_EQ(prompts(), 2u) << pane;
  // Nothing answers the second prompt: it is still waiting a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::system(("tmux -S " + socket.string() + " capture-pane -p -J > " + capture.string()).c_str());
  pane = testing::read_text(capture);
  EXPECT_EQ(prompts(), 2u) << pane;
  EXPECT_EQ(pane.find("login-2-ok"), std::string::npos) << pane;
  // The window is closed with ssh still asking: the removal after it never runs, yet the
  // password and the script are gone already.
  std::system(("tmux -S " + socket.string() + " kill-server 2>/dev/null").c_str());
  EXPECT_TRUE(testing::names_in(temp.path()).empty());
}

}  // namespace
}  // namespace studio::runtime
