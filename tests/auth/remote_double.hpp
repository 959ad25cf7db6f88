#pragma once

// Remote tests of the logins against the test SSH server's "cli" user, whose runtime CLI double
// reads its scenario from that user's home.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ssh/command.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::auth {

class RemoteDoubleTest : public studio::testing::SshdTest {
 protected:
  void TearDown() override {
    if (!IsSkipped()) {
      run_remote(login(), "rm -rf ~/.tessoran-double ~/.tessoran/identity");
    }
  }

  virtual records::RemoteTessoranConnectionRequest login() const {
    return studio::testing::password_login(sshd, sshd.cli);
  }

  // Writes `text` to the file in the test user's home (a path starting "~/").
  void remote_file(const std::string& path, const std::string& text) {
    run_remote(login(), "mkdir -p \"$(dirname " + path + ")\" && printf '%s' " +
                            ssh::shell_single_quote(text) + " > " + path);
  }

  void remote_scenario(const std::string& text) {
    remote_file("~/.tessoran-double/scenario.json", text);
  }

  // One of tests/fixtures/login-dialogues as the remote double's scenario.
  void remote_dialogue(const std::string& name) {
    remote_scenario(studio::testing::read_text(std::filesystem::path(STUDIO_TEST_FIXTURES) /
                                               "login-dialogues" / (name + ".json")));
  }

  // The last lines of a file of the remote double's folder.
  std::string remote_double_file(const std::string& name) {
    return run_remote(login(), "cat ~/.tessoran-double/" + name + " 2>/dev/null || true");
  }
};

}  // namespace studio::auth
