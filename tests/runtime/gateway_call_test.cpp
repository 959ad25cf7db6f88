// Gateway calls on this machine, through the runtime CLI double.

#include "runtime/gateway_call.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

using nlohmann::json;
using testing::DoubleHome;

// Checks call_gateway_local, which runs the local CLI double set up by DoubleHome with the gateway
// call arguments, then either returns the "result" member of its JSON answer or turns its failure
// output into a short error. The double picks a rule by method and, where a rule lists params, by
// those params too, and it records every argv so the tests can compare the exact command line.
TEST(LocalGatewayCall, RunsTheCliWithTheExactArgumentsAndUnwrapsTheAnswer) {
  DoubleHome home;
  home.write_scenario({{"rules",
                        {{{"method", "channels.logout"},
                          {"params", {{"channel", "telegram"}}},
                          {"json", {{"result", {{"cleared", true}, {"channel", "telegram"}}}}},
                          {"logLines", {"[plugins] loaded weixin", "telegram: Registered channel"}},
                          {"ansi", true}},
                         {{"method", "channels.logout"}, {"json", {{"cleared", false}}}}}}});
  // The extra note key does not stop the first rule from matching, as that rule's params name only
  // channel.
  json params = {{"channel", "telegram"}, {"note", "it's \"quoted\" $HOME"}};
  auto answer = call_gateway_local("channels.logout", params);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json({{"cleared", true}, {"channel", "telegram"}}));

  // Channel slack fails the first rule's params, so the second rule answers with an object that
  // has no result member, and that object is returned as it is.
  auto other = call_gateway_local("channels.logout", {{"channel", "slack"}, {"timeoutMs", 0}});
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(*other, json({{"cleared", false}}));

  auto argvs = home.call_argvs();
  // Both calls reached the CLI, in call order.
  ASSERT_EQ(argvs.size(), 2u);
  EXPECT_EQ(argvs[0],
            (std::vector<std::string>{"gateway", "call", "--json", "--timeout", "25000", "--params",
                                      R"({"channel":"telegram","note":"it's \"quoted\" $HOME"})",
                                      "channels.logout"}));
  // Index 4 is the --timeout value: timeoutMs 0 gives 0 + 15000, while the first call, with no
  // timeoutMs, got 25000.
  EXPECT_EQ(argvs[1][4], "15000");
}

TEST(LocalGatewayCall, FailuresAnswerTheExplainingLines) {
  DoubleHome home;
  home.write_scenario(
      {{"rules",
        {{{"method", "web.login.wait"},
          {"stdout", "[plugins] loaded weixin\nTry again later.\n"},
          {"stderr", "Error: Gateway call failed: gateway timeout after 135000ms\n"},
          {"exit", 1}},
         {{"method", "web.login.start"}, {"stdout", "no json here\n"}},
         {{"method", "plain.failure"}, {"stderr", "Error: boom\n"}, {"exit", 2}}}}});
  // timeoutMs 120000 makes the CLI timeout 135000, the figure in the double's error; the stdout
  // noise and the "Try again later." hint are dropped.
  auto timed_out = call_gateway_local("web.login.wait", {{"timeoutMs", 120000}});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Error: Gateway call failed: gateway timeout after 135000ms");

  // The exit code is zero here, yet the output holds no JSON, so the call still fails.
  auto no_json = call_gateway_local("web.login.start", json::object());
  ASSERT_FALSE(no_json);
  EXPECT_EQ(no_json.error(), "failed to parse JSON from Tessoran output");

  // Without a failure phrase the runner's own one-line text stays whole.
  auto plain = call_gateway_local("plain.failure", json::object());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(),
            "tessoran gateway call --json --timeout 25000 --params {} plain.failure failed (exit "
            "code: 2). Error: boom");
}

TEST(LocalGatewayCall, StoppedGatewayAndMissingCli) {
  {
    DoubleHome home;
    // The state file tells the double that the gateway is stopped, so it fails the way a refused
    // connection does.
    std::ofstream(home.double_dir() + "/state.json") << R"({"gateway":{"running":false}})";
    auto closed = call_gateway_local("channels.status", json::object());
    ASSERT_FALSE(closed);
    // The runner's one-line text is all noise by the rules, so it is kept whole.
    EXPECT_EQ(closed.error(),
              "tessoran gateway call --json --timeout 25000 --params {} channels.status failed "
              "(exit code: 1). Gateway call failed: gateway closed (1006): connect ECONNREFUSED "
              "127.0.0.1:18789");
  }
  // No CLI is set up here, so the call fails while looking for the binary, before anything runs.
  DoubleHome without_cli(false);
  auto missing = call_gateway_local("channels.status", json::object());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("failed to locate local tessoran binary"))
      << missing.error();
}

}  // namespace
}  // namespace studio::runtime
