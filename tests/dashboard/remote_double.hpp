#pragma once

// Base of the remote dashboard tests: the "cli" test user of the test SSH server, whose CLI double
// answers from a scenario in its home and logs its calls there. Each test starts and ends with
// that user's runtime folders removed, and with the release check pointed at a closed loopback
// port, so that no test asks the public code host.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dashboard/release_check.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"

namespace studio::testing {

class RemoteDoubleTest : public SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    login = password_login(sshd, sshd.cli);
    clean();
    dashboard::reset_release_check_for_testing();
    dashboard::set_release_api_base_for_testing("https://127.0.0.1:9");
  }

  void TearDown() override {
    if (!sshd.host.empty()) {
      clean();
    }
    dashboard::reset_release_check_for_testing();
  }

  // Writes `text` to `path` in the user's home ("~/…"), making the folders first.
  void put(const std::string& path, const std::string& text) {
    run_remote(login, "mkdir -p \"$(dirname " + path + ")\" && printf '%s' " +
                          ssh::shell_single_quote(text) + " > " + path);
  }

  void scenario(const nlohmann::json& rules) {
    put("~/.tessoran-double/scenario.json", nlohmann::json{{"rules", rules}}.dump());
  }

  // The argument vectors of the double's calls so far, oldest first.
  std::vector<nlohmann::json> call_argvs() {
    std::vector<nlohmann::json> argvs;
    std::string log = run_remote(login, "cat ~/.tessoran-double/calls.jsonl 2>/dev/null || true");
    for (std::size_t at = 0; at < log.size();) {
      std::size_t end = log.find('\n', at);
      if (end == std::string::npos) {
        end = log.size();
      }
      if (end > at) {
        argvs.push_back(nlohmann::json::parse(log.substr(at, end - at)).at("argv"));
      }
      at = end + 1;
    }
    return argvs;
  }

  records::RemoteTessoranConnectionRequest login;

 private:
  void clean() {
    run_remote(login,
               "chmod -R u+rwX ~/.tessoran 2>/dev/null; rm -rf ~/.tessoran ~/.tessoran-double");
  }
};

}  // namespace studio::testing
