// Preparing the runtime on a remote host: the test OpenSSH server's users, one with the CLI double
// on its PATH and one without. These share the users' home folders, so they run one at a time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/prepare_runtime.hpp"
#include "runtime/remote_runtime.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"

namespace studio::install {
namespace {

// Logs in through the test sshd and reads the double's call log on the remote side.
class RemoteRuntime : public testing::SshdTest {
 protected:
  // The argument lists the double recorded, one per line, as JSON arrays.
  std::vector<nlohmann::json> calls(const records::RemoteTessoranConnectionRequest& login) {
    std::vector<nlohmann::json> argvs;
    // The redirect and `|| true` make a host where the double never ran yield an empty list rather
    // than a failing command.
    std::istringstream lines(
        run_remote(login, "cat ~/.tessoran-double/calls.jsonl 2>/dev/null || true"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty())
        argvs.push_back(nlohmann::json::parse(line).at("argv"));
    return argvs;
  }
  // Logs in as the user whose PATH has the double, then removes both the config folder and the
  // double's state. Each test therefore starts with no config and an empty call log.
  records::RemoteTessoranConnectionRequest cli() {
    auto login = testing::key_login(sshd, sshd.cli);
    run_remote(login, "rm -rf ~/.tessoran ~/.tessoran-double");
    return login;
  }
};

// With no remote config, the seeded file matches the local seed exactly. The gateway script makes
// these four calls in this order.
TEST_F(RemoteRuntime, AHostWithoutAConfigGetsTheGatewayMemberAndRunsTheGatewayScript) {
  auto login = cli();
  auto answer = prepare_runtime(true, login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->runtime_ready);
  EXPECT_TRUE(answer->gateway_ready);
  EXPECT_EQ(answer->message, "Remote Tessoran runtime and gateway are ready.");
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.json"),
            "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    "
            "\"port\": 18789\n  }\n}\n");
  using nlohmann::json;
  EXPECT_EQ(calls(login),
            (std::vector<json>{json{"doctor", "--repair"}, json{"gateway", "install", "--force"},
                               json{"gateway", "restart"}, json{"gateway", "status"}}));
}

// Without the gateway only the short script runs: doctor --repair, then status. The config already
// has mode local, so it is neither rewritten nor backed up; ls lists nothing but tessoran.json.
TEST_F(RemoteRuntime, WithoutTheGatewayTheShortScriptRunsAndAConfigInShapeIsNotWritten) {
  auto login = cli();
  const std::string in_shape =
      "// mine\n{gateway: {mode: 'local', bind: 'lan', port: 1}, accept_tos_later: 1}\n";
  // shell_single_quote carries the comment and quotes through the remote shell and printf
  // unchanged.
  run_remote(login, "mkdir -p ~/.tessoran && printf '%s' " + ssh::shell_single_quote(in_shape) +
                        " > ~/.tessoran/tessoran.json");
  auto answer = prepare_runtime(false, login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->gateway_ready);
  EXPECT_EQ(answer->message, "Remote Tessoran runtime is ready.");
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.json; ls ~/.tessoran"),
            in_shape + "tessoran.json\n");
  using nlohmann::json;
  EXPECT_EQ(calls(login), (std::vector<json>{json{"doctor", "--repair"}, json{"status"}}));
}

// Normalizing alone removes skip_onboarding and keeps the gateway member as it was. The backup
// glob must match a single file holding the old bytes.
TEST_F(RemoteRuntime, OnboardingKeysAreRemovedWithABackupOfTheOldFile) {
  auto login = cli();
  run_remote(login,
             "mkdir -p ~/.tessoran && printf '%s' '{\"skip_onboarding\": true, \"gateway\": "
             "{\"mode\": \"local\", \"bind\": \"x\", \"port\": 2}}' > ~/.tessoran/tessoran.json");
  ASSERT_TRUE(runtime::normalize_remote_config(login));
  EXPECT_EQ(nlohmann::json::parse(run_remote(login, "cat ~/.tessoran/tessoran.json")),
            (nlohmann::json{{"gateway", {{"mode", "local"}, {"bind", "x"}, {"port", 2}}}}));
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.backup-*.json"),
            "{\"skip_onboarding\": true, \"gateway\": {\"mode\": \"local\", \"bind\": \"x\", "
            "\"port\": 2}}");
}

// A parse failure stops before the script, so the double records no call and the file stays as
// written.
TEST_F(RemoteRuntime, AnUnreadableConfigIsNeitherOverwrittenNorFollowedByTheScript) {
  auto login = cli();
  run_remote(login, "mkdir -p ~/.tessoran && printf '{\"a\": ' > ~/.tessoran/tessoran.json");
  auto answer = prepare_runtime(true, login);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), ::testing::StartsWith("failed to parse remote tessoran config: "));
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.json"), "{\"a\": ");
  EXPECT_TRUE(calls(login).empty());
}

// For the user without the CLI, the error repeats the script's exit code and its own output text.
TEST_F(RemoteRuntime, AHostWithoutTheCliIsRefusedWithTheScriptsOwnText) {
  auto login = testing::key_login(sshd, sshd.bare);
  run_remote(login, "rm -rf ~/.tessoran");
  auto answer = prepare_runtime(true, login);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "failed to prepare remote Tessoran runtime (exit code: 1): tessoran not found");
}

}  // namespace
}  // namespace studio::install
