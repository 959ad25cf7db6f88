#pragma once

// Base of the remote dashboard tests: the "cli" test user of the test SSH server (a password
// login), whose CLI double answers from a scenario in its home. Each test starts and ends with that
// user's runtime folders and the test's fake programs removed, and with the release check pointed
// at a closed loopback port, so that no test asks the public code host.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dashboard/release_check.hpp"
#include "ssh/command.hpp"
#include "support/remote_double.hpp"

namespace studio::testing {

class DashboardDoubleTest : public RemoteDoubleTest {
 protected:
  void SetUp() override {
    RemoteDoubleTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    login = password_login(sshd, sshd.cli);
    clean_remote_runtime(login);
    dashboard::reset_release_check_for_testing();
    dashboard::set_release_api_base_for_testing("https://127.0.0.1:9");
  }

  void TearDown() override {
    if (!sshd.host.empty()) {
      clean_remote_runtime(login);
      for (const std::string& name : fakes_) {
        run_remote(login, "rm -f ~/.local/bin/" + ssh::shell_single_quote(name));
      }
    }
    dashboard::reset_release_check_for_testing();
  }

  void put(const std::string& path, const std::string& text) { put_remote_file(login, path, text); }

  void scenario(const nlohmann::json& rules) {
    write_remote_scenario(login, nlohmann::json{{"rules", rules}});
  }

  // A program of the user's that comes before the system's on PATH (login shells included) for
  // the rest of the test: a shell script with `body` after its first line.
  void fake_program(const std::string& name, const std::string& body) {
    fakes_.push_back(name);
    put("~/.local/bin/" + name, "#!/bin/sh\n" + body);
    run_remote(login, "chmod 755 ~/.local/bin/" + ssh::shell_single_quote(name));
  }

  // The argument lists of the double's calls so far, oldest first.
  std::vector<nlohmann::json> call_argvs() {
    auto argvs = remote_call_argvs(login);
    return {argvs.begin(), argvs.end()};
  }

  records::RemoteTessoranConnectionRequest login;

 private:
  std::vector<std::string> fakes_;
};

}  // namespace studio::testing
