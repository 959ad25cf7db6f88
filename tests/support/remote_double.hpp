#pragma once

// The test OpenSSH server's "cli" user as a remote instance: a clean runtime home for each test,
// and the CLI double's scenario and call log in that user's home (remote runs pass no environment).

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/shared.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"

namespace studio::testing {

class RemoteDoubleTest : public SshdTest {
 protected:
  // The cli user's login, its configuration, double state and named folders removed.
  records::RemoteTessoranConnectionRequest clean_cli(const std::string& also_remove = "") {
    auto login = key_login(sshd, sshd.cli);
    clean_remote_runtime(login, also_remove);
    return login;
  }

  // Removes the runtime's folder (even where a test took its permissions away), the double's
  // folder and the named one.
  void clean_remote_runtime(const records::RemoteTessoranConnectionRequest& login,
                            const std::string& also_remove = "") {
    run_remote(login,
               "chmod -R u+rwX ~/.tessoran 2>/dev/null; rm -rf ~/.tessoran ~/.tessoran-double" +
                   (also_remove.empty() ? "" : " " + ssh::shell_single_quote(also_remove)));
  }

  // Writes `text` to `path` of the user ("~/…" is the home), making its folders first.
  void put_remote_file(const records::RemoteTessoranConnectionRequest& login,
                       const std::string& path, const std::string& text) {
    run_remote(login, "mkdir -p \"$(dirname " + path + ")\" && printf '%s' " +
                          ssh::shell_single_quote(text) + " > " + path);
  }

  void write_remote_scenario(const records::RemoteTessoranConnectionRequest& login,
                             const nlohmann::json& scenario) {
    put_remote_file(login, "~/.tessoran-double/scenario.json", scenario.dump());
  }

  // The argument lists the double recorded, oldest first.
  std::vector<std::vector<std::string>> remote_call_argvs(
      const records::RemoteTessoranConnectionRequest& login) {
    std::vector<std::vector<std::string>> argvs;
    std::istringstream lines(
        run_remote(login, "cat ~/.tessoran-double/calls.jsonl 2>/dev/null || true"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) {
        argvs.push_back(nlohmann::json::parse(line).at("argv").get<std::vector<std::string>>());
      }
    }
    return argvs;
  }
};

}  // namespace studio::testing
