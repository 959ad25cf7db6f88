/*
 * Checks the plain helpers behind gateway calls: the CLI and remote session timeouts taken from
 * params, the eight-argument command line, unwrapping of the result member, sorting of output
 * lines into failure and noise, and condensing of failure output down to its explaining lines. No
 * process is run; each test passes strings or JSON in directly.
 */
#include "runtime/gateway_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace studio::runtime {
namespace {

using nlohmann::json;

// A non-negative whole timeoutMs gives timeoutMs + 15000, capped at 300000; anything else gives
// 25000. For example, 284999 gives 299999 and 290000 gives 305000, cut to 300000.
TEST(GatewayTimeouts, CliTimeoutFollowsTheCallsOwnTimeout) {
  struct Case {
    const char* name;
    json params;
    std::uint64_t cli_ms;
  };
  // Every floating-point value is refused, even a whole one like 5000.0, and UINT64_MAX saturates
  // at the cap, so the addition does not wrap.
  const Case cases[] = {
      {"no timeoutMs", json::object(), 25000},
      {"params not an object", json::array({1}), 25000},
      {"zero", {{"timeoutMs", 0}}, 15000},
      {"plain value", {{"timeoutMs", 120000}}, 135000},
      {"just under the cap", {{"timeoutMs", 284999}}, 299999},
      {"at the cap", {{"timeoutMs", 290000}}, 300000},
      {"largest number saturates", {{"timeoutMs", UINT64_MAX}}, 300000},
      {"signed zero-or-more counts", {{"timeoutMs", std::int64_t{5}}}, 15005},
      {"text", {{"timeoutMs", "5000"}}, 25000},
      {"negative", {{"timeoutMs", -5}}, 25000},
      {"fraction", {{"timeoutMs", 5000.5}}, 25000},
      {"whole number written as float", json::parse(R"({"timeoutMs":5000.0})"), 25000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway_cli_timeout_ms(c.params), c.cli_ms) << c.name;
  }
}

TEST(GatewayTimeouts, RemoteSessionOutlastsTheCli) {
  // The session gets 15000 more than the CLI: 25000 gives 40000, 135000 gives 150000, and the
  // capped 300000 gives 315000.
  EXPECT_EQ(gateway_remote_session_timeout(json::object()).count(), 40000);
  EXPECT_EQ(gateway_remote_session_timeout({{"timeoutMs", 120000}}).count(), 150000);
  EXPECT_EQ(gateway_remote_session_timeout({{"timeoutMs", 10'000'000}}).count(), 315000);
}

TEST(GatewayCallArgs, EightArgumentsWithCompactParams) {
  json params = {{"timeoutMs", 120000}, {"sessionKey", "k 1"}, {"nested", {{"a", {1, 2}}}}};
  auto args = gateway_call_args("web.login.wait", params);
  ASSERT_TRUE(args.has_value()) << args.error();
  // The method comes last, after params dumped compactly with keys sorted.
  EXPECT_EQ(*args, (std::vector<std::string>{
                       "gateway", "call", "--json", "--timeout", "135000", "--params",
                       R"({"nested":{"a":[1,2]},"sessionKey":"k 1","timeoutMs":120000})",
                       "web.login.wait"}));
}

TEST(GatewayCallArgs, UnserialisableParamsAreRefused) {
  // Byte 0xff is not valid UTF-8, so dumping fails and an error is returned.
  json params = {{"name", std::string("bad \xff byte")}};
  auto args = gateway_call_args("m", params);
  ASSERT_FALSE(args.has_value());
  EXPECT_TRUE(args.error().starts_with("failed to serialize gateway params: ")) << args.error();
  // The caller chooses the message prefix, so local and remote wording can differ.
  auto remote = serialize_gateway_params(params, "failed to serialize remote gateway params: ");
  ASSERT_FALSE(remote.has_value());
  EXPECT_TRUE(remote.error().starts_with("failed to serialize remote gateway params: "));
}

// A result member is taken even when it is null or an array; an array, or an object without
// result, comes back unchanged.
TEST(UnwrapGatewayResult, TakesTheResultMemberWhateverItHolds) {
  EXPECT_EQ(unwrap_gateway_result(json::parse(R"({"result":{"a":1},"ok":true})")),
            json::parse(R"({"a":1})"));
  EXPECT_EQ(unwrap_gateway_result(json::parse(R"({"result":null})")), json(nullptr));
  EXPECT_EQ(unwrap_gateway_result(json::parse(R"({"result":[1]})")), json::parse("[1]"));
  EXPECT_EQ(unwrap_gateway_result(json::parse("[1,2]")), json::parse("[1,2]"));
  EXPECT_EQ(unwrap_gateway_result(json::parse(R"({"cleared":true})")),
            json::parse(R"({"cleared":true})"));
}

TEST(GatewayLines, FailureAndNoiseLines) {
  EXPECT_TRUE(is_gateway_failure_line("Error: Gateway call failed: boom"));
  EXPECT_TRUE(is_gateway_failure_line("x gateway timeout after 25000ms"));
  EXPECT_TRUE(is_gateway_failure_line("request timed out"));
  EXPECT_TRUE(is_gateway_failure_line("web login expired"));
  EXPECT_TRUE(is_gateway_failure_line("provider is not available"));
  EXPECT_TRUE(is_gateway_failure_line("gateway closed (1006)"));
  // Failure phrases match case-sensitively, so "Gateway Closed" fails here and lowercase "gateway
  // call failed" is not the capitalised phrase.
  EXPECT_FALSE(is_gateway_failure_line("Gateway Closed (1006)"));
  EXPECT_FALSE(is_gateway_failure_line("gateway call failed"));

  // Leading space is skipped, but [plugins] must start the line, and the runner prefix needs a
  // space after "call", so "calls" does not match.
  EXPECT_TRUE(is_gateway_noise_line("  [plugins] loaded x"));
  EXPECT_TRUE(is_gateway_noise_line("telegram: Registered channel"));
  EXPECT_TRUE(is_gateway_noise_line("tessoran gateway call --json"));
  EXPECT_FALSE(is_gateway_noise_line("tessoran gateway calls"));
  EXPECT_FALSE(is_gateway_noise_line("x [plugins]"));

  // Lines are trimmed, and blank and noise lines are dropped.
  EXPECT_EQ(collect_meaningful_output_lines(" a \n[plugins] p\n\n b: Registered c\nd"),
            (std::vector<std::string_view>{"a", "d"}));
}

TEST(CondenseGatewayError, KeepsTheLinesThatExplain) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Failure lines are kept if any meaningful line has one; otherwise all meaningful lines; with
  // only noise, the failing noise lines, or else all of them. A lone runner line is kept whole.
  const Case cases[] = {
      {"noise, failure and hint",
       "[plugins] loaded weixin\nfoo: Registered bar\nGateway call failed: boom\nTry again later.",
       "Gateway call failed: boom"},
      {"no failure phrase keeps meaningful lines", "[plugins] x\nfirst\n  second  \n",
       "first\nsecond"},
      {"only noise lines, one of them failing", "[plugins] Gateway call failed\n[plugins] other",
       "[plugins] Gateway call failed"},
      {"only noise lines, none failing", "[plugins] a\nb: Registered c",
       "[plugins] a\nb: Registered c"},
      {"one-line local failure text kept whole",
       "tessoran gateway call --json --timeout 25000 --params {} m failed (exit code: 1). "
       "Error: something",
       "tessoran gateway call --json --timeout 25000 --params {} m failed (exit code: 1). "
       "Error: something"},
      {"local failure text with a second explaining line",
       "tessoran gateway call --json --timeout 25000 --params {} m failed (exit code: 1). "
       "[plugins] loaded\nGateway call failed: gateway closed (1006)",
       "Gateway call failed: gateway closed (1006)"},
      {"colours and carriage returns cleaned first", "\x1b[31mGateway call failed\x1b[0m\r\nhint",
       "Gateway call failed"},
      {"several failure lines in order", "timed out once\nok\ngateway closed",
       "timed out once\ngateway closed"},
      {"blank", " \n\x1b[0m\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(condense_gateway_error(c.input), c.expected) << c.name;
  }
}

// Both streams are cleaned and their blank lines dropped, then stdout lines come before stderr
// lines, joined by line feeds.
TEST(CombineRemoteGatewayOutput, JoinsCleanedStreams) {
  EXPECT_EQ(combine_remote_gateway_output("out\r\n", ""), "out");
  EXPECT_EQ(combine_remote_gateway_output(" \n", "\x1b[1merr\x1b[0m"), "err");
  EXPECT_EQ(combine_remote_gateway_output("a\n\nb", "c"), "a\nb\nc");
  EXPECT_EQ(combine_remote_gateway_output("", ""), "");
}

}  // namespace
}  // namespace studio::runtime
