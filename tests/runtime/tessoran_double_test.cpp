// The runtime CLI double itself: later tests lean on its scenario rules and built-in answers, so
// what they promise is pinned here.

#include "support/tessoran_double.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host.hpp"

namespace studio::runtime {
namespace {

using testing::DoubleHome;

host::ProcessOutput cli(const std::vector<std::string>& args,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  // The double runs through host::native(), not the host a test may have installed. A failed
  // launch is recorded as a test failure and gives an empty output.
  host::ProcessSpec spec{.program = DoubleHome::script(), .args = args, .timeout = timeout};
  auto out = host::native().run(spec);
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or(host::ProcessOutput{});
}

TEST(TessoranDouble, RulesMatchByWordsOrMethodAndCanRunOut) {
  DoubleHome home;
  // "*" matched the package word here, and "..." matches the remaining words, none included, so a
  // bare "skills" also hits its rule. A rule with times set to 1 applies once, after which the
  // built-in answer takes over. A method rule matches the last word of a gateway call, printing
  // its logLines first and then the JSON with two-space indents.
  home.write_scenario({{"rules",
                        {
                            {{"argv", {"plugins", "install", "*"}},
                             {"times", 1},
                             {"stderr", "Error: Plugin already exists\n"},
                             {"exit", 1}},
                            {{"argv", {"skills", "..."}}, {"stdout", "any skills call\n"}},
                            {{"method", "usage.cost"},
                             {"json", {{"totals", {{"totalTokens", 7}}}}},
                             {"logLines", {"[plugins] loaded x", "foo: Registered bar"}}},
                        }}});
  auto first = cli({"plugins", "install", "@scope/thing"});
  EXPECT_EQ(first.exit_code, 1u);
  EXPECT_EQ(first.stderr_bytes, "Error: Plugin already exists\n");
  auto second = cli({"plugins", "install", "@scope/thing"});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_EQ(second.stdout_bytes, "Installed plugin thing.\n");

  EXPECT_EQ(cli({"skills", "check", "--json"}).stdout_bytes, "any skills call\n");
  EXPECT_EQ(cli({"skills"}).stdout_bytes, "any skills call\n");

  auto usage = cli({"gateway", "call", "--json", "--params", "{}", "usage.cost"});
  EXPECT_EQ(usage.stdout_bytes,
            "[plugins] loaded x\nfoo: Registered bar\n{\n  \"totals\": {\n    \"totalTokens\": "
            "7\n  }\n}\n");
  // calls() records every run: two installs, two skills runs and one gateway call.
  EXPECT_EQ(home.calls().size(), 5u);
}

TEST(TessoranDouble, ColoursCarriageReturnsAndProgressWhenAsked) {
  DoubleHome home;
  home.write_scenario({{"rules",
                        {{{"argv", {"doctor", "..."}},
                          {"stdout", "one\n\ntwo\n"},
                          {"progress", {"50%"}},
                          {"ansi", true},
                          {"cr", true}}}}});
  // Progress text comes before stdout and ends in a carriage return. Each non-empty line is
  // wrapped in green colour codes, and with cr set every line feed becomes CR LF, which leaves
  // empty lines uncoloured.
  EXPECT_EQ(cli({"doctor", "--repair"}).stdout_bytes,
            "\x1b[32m50%\x1b[0m\r\x1b[32mone\x1b[0m\r\n\r\n\x1b[32mtwo\x1b[0m\r\n");
}

TEST(TessoranDouble, GatewayStateCarriesBetweenCalls) {
  // Gateway state survives between separate processes: a status, a stop and a call each run as a
  // new process and see what the earlier ones left.
  DoubleHome home;
  EXPECT_NE(cli({"gateway", "status"}).stdout_bytes.find("Runtime: running"), std::string::npos);
  cli({"gateway", "stop"});
  EXPECT_NE(cli({"gateway", "status"}).stdout_bytes.find("Runtime: stopped"), std::string::npos);
  auto status = nlohmann::json::parse(cli({"status", "--all", "--json"}).stdout_bytes);
  EXPECT_EQ(status["gateway"]["reachable"], false);
  auto call = cli({"gateway", "call", "--json", "--timeout", "25000", "--params",
                   "{\"channel\":\"telegram\"}", "channels.logout"});
  // While the gateway is stopped a call fails with exit code 1 and says so on stderr. The same
  // call succeeds after a restart.
  EXPECT_EQ(call.exit_code, 1u);
  EXPECT_NE(call.stderr_bytes.find("gateway closed"), std::string::npos);

  cli({"gateway", "restart"});
  call = cli({"gateway", "call", "--json", "--timeout", "25000", "--params",
              "{\"channel\":\"telegram\"}", "channels.logout"});
  EXPECT_EQ(nlohmann::json::parse(call.stdout_bytes),
            nlohmann::json({{"cleared", true}, {"channel", "telegram"}}));
}

TEST(TessoranDouble, AgentsLandInTheRuntimeConfig) {
  // Each --bind value is listed under bindings.added in the order given.
  DoubleHome home;
  auto added = cli({"agents", "add", "helper", "--workspace", "/w", "--agent-dir", "/a",
                    "--non-interactive", "--json", "--bind", "telegram", "--bind", "slack"});
  EXPECT_EQ(nlohmann::json::parse(added.stdout_bytes)["bindings"]["added"],
            nlohmann::json({"telegram", "slack"}));
  auto listed = nlohmann::json::parse(cli({"agents", "list", "--json"}).stdout_bytes);
  // The list holds a default agent ahead of the new one, yet the config file's agents.list starts
  // with the added agent, so the default is not stored there.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["id"], "helper");
  std::ifstream config(home.home() + "/.tessoran/tessoran.json");
  EXPECT_EQ(nlohmann::json::parse(config)["agents"]["list"][0]["workspace"], "/w");

  cli({"agents", "delete", "helper", "--force", "--json"});
  EXPECT_EQ(nlohmann::json::parse(cli({"agents", "list", "--json"}).stdout_bytes).size(), 1u);
}

TEST(TessoranDouble, HangsWhenAskedUntilTheRunnerGivesUp) {
  DoubleHome home;
  home.write_scenario(
      {{"rules", {{{"argv", {"start"}}, {"stdout", "starting\n"}, {"hang", true}}}}});
  // With hang set the double prints its stdout and then never exits. The runner's 5 s timeout ends
  // it, and the output written so far is kept.
  auto out = cli({"start"}, std::chrono::milliseconds(5000));
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.stdout_bytes, "starting\n");
}

TEST(TessoranDouble, UnknownCommandFails) {
  DoubleHome home;
  auto out = cli({"frobnicate"});
  EXPECT_EQ(out.exit_code, 1u);
  EXPECT_EQ(out.stderr_bytes, "error: unknown command 'frobnicate'\n");
}

}  // namespace
}  // namespace studio::runtime
