// Gateway calls on a remote host, against the test SSH server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "runtime/gateway_call.hpp"
#include "runtime/gateway_output.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks gateway calls made through the test SSH server, where a CLI double on the remote account
// answers by the rules of a scenario file and appends each call it receives to calls.jsonl. Each
// test writes its scenario first, then makes the call, then checks the answer and the argv the
// double recorded. The fixture runs shell commands over a key login to write the scenario and read
// back the newest recorded call, and TearDown deletes the scenario so one test's rules do not
// carry over to the next.
class RemoteGatewayTest : public testing::SshdTest {
 protected:
  std::string run(const std::string& command) {
    return run_remote(testing::key_login(sshd, sshd.cli), command);
  }

  void write_scenario(const json& scenario) {
    // The dump is single-quoted for the remote shell, and printf '%s' writes it verbatim, so a
    // percent sign or backslash in the scenario is never read as a printf format.
    run("mkdir -p ~/.tessoran-double && printf '%s' " + ssh::shell_single_quote(scenario.dump()) +
        " > ~/.tessoran-double/scenario.json");
  }

  // tail -n 1 takes the newest line, so this reads the call made just before, one JSON object per
  // line.
  json last_call() { return json::parse(run("tail -n 1 ~/.tessoran-double/calls.jsonl")); }

  void TearDown() override {
    // With an empty host no remote command is run, so cleanup never tries to log in to nothing.
    if (!sshd.host.empty()) {
      run("rm -f ~/.tessoran-double/scenario.json");
    }
  }
};

TEST_F(RemoteGatewayTest, ReachesTheRemoteCliWithTheExactArguments) {
  // The method name carries a quote and a shell command; the recorded argv proves it arrived as
  // one unchanged argument and was not run.
  const std::string method = "web.login.start'; echo pwned '";
  write_scenario({{"rules",
                   {{{"method", method},
                     {"json", {{"result", {{"sessionKey", "k"}, {"qrDataUrl", "data:x"}}}}},
                     {"logLines", {"[plugins] loaded weixin"}},
                     {"logStream", "stderr"}}}}});
  // The note mixes a single quote, $HOME, backticks and double quotes, all of which must pass the
  // remote shell untouched inside --params.
  json params = {{"timeoutMs", 30000}, {"note", "it's $HOME `id` \"q\""}};
  auto answer = call_gateway_on_host(testing::password_login(sshd, sshd.cli), method, params);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json({{"sessionKey", "k"}, {"qrDataUrl", "data:x"}}));
  // timeoutMs 30000 gives a CLI timeout of 30000 + 15000 = 45000, and params are dumped compactly
  // with keys sorted, so note comes before timeoutMs.
  EXPECT_EQ(last_call().at("argv"),
            json({"gateway", "call", "--json", "--timeout", "45000", "--params",
                  R"({"note":"it's $HOME `id` \"q\"","timeoutMs":30000})", method}));
}

TEST_F(RemoteGatewayTest, FailuresAnswerTheExplainingLinesOrTheExitCode) {
  write_scenario({{"rules",
                   {{{"method", "web.login.wait"},
                     {"stdout", "[plugins] loaded\nfoo: Registered bar\n"},
                     {"stderr", "Error: Gateway call failed: web login expired\nRun it again.\n"},
                     {"exit", 1}},
                    {{"method", "silent.failure"}, {"stdout", "\x1b[0m\n"}, {"exit", 3}},
                    {{"method", "no.json"}, {"stdout", "all fine\n"}}}}});
  // One session serves all three calls below.
  auto session = open(testing::key_login(sshd, sshd.cli));
  auto expired = call_gateway_remote(session, "web.login.wait", json::object());
  ASSERT_FALSE(expired);
  // Only the stderr line with a failure phrase remains; the plugin noise on stdout and the "Run it
  // again." hint are dropped.
  EXPECT_EQ(expired.error(), "Error: Gateway call failed: web login expired");

  auto silent = call_gateway_remote(session, "silent.failure", json::object());
  ASSERT_FALSE(silent);
  // Stdout holds only a colour reset, which cleans to nothing, so the error falls back to the exit
  // code.
  EXPECT_EQ(silent.error(), "remote gateway call failed (exit code: 3)");

  // This rule sets no exit code, so the call fails only because its output holds no JSON.
  auto no_json = call_gateway_remote(session, "no.json", json::object());
  ASSERT_FALSE(no_json);
  EXPECT_EQ(no_json.error(), "failed to parse JSON from Tessoran output");
}

}  // namespace
}  // namespace studio::runtime
