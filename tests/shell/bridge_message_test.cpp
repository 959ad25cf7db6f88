/*
 * Tests the bridge between the page and the native side: parsing incoming call messages against
 * the run's key, generating that key, wrapping answers in an ok/value or ok/error envelope, and
 * building the injected scripts that embed the key and deliver events. A message is accepted only
 * as a JSON object whose key string equals the run's key exactly, whose kind is invoke or shell,
 * whose name is non-empty and whose args are an object or null. Each failure has its own refusal
 * text.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace studio::shell {
namespace {

using nlohmann::json;

// Matches the 64-character length of a generated key.
const std::string kKey(64, 'a');

TEST(BridgeMessage, ReadsCallsCarryingTheRunsKey) {
  auto invoke = read_bridge_message(
      R"({"key":")" + kKey + R"(","kind":"invoke","name":"greet","args":{"name":"Ada"}})", kKey);
  ASSERT_TRUE(invoke.has_value()) << invoke.error();
  EXPECT_EQ(invoke->kind, BridgeMessage::Kind::invoke);
  EXPECT_EQ(invoke->name, "greet");
  // Arguments come back as a JSON string rather than a parsed value, so they are compared after
  // re-parsing.
  EXPECT_EQ(json::parse(invoke->args_json), json({{"name", "Ada"}}));

  auto shell = read_bridge_message(
      R"({"key":")" + kKey + R"(","kind":"shell","name":"app.info","args":null})", kKey);
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->kind, BridgeMessage::Kind::shell);
  // A null args field is normalised to an empty object.
  EXPECT_EQ(shell->args_json, "{}");
}

TEST(BridgeMessage, RefusesEverythingElse) {
  const std::string other(64, 'b');
  // The key checks cover a missing key, a wrong key of the right length, the right key one
  // character short, and a non-string key; all four give the same refusal.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "bridge call refused: not a message"},
      {R"(["invoke"])", "bridge call refused: not a message"},
      {R"({"kind":"invoke","name":"greet"})",
       "bridge call refused: the page is not allowed to call"},
      {R"({"key":")" + other + R"(","kind":"invoke","name":"greet"})",
       "bridge call refused: the page is not allowed to call"},
      {R"({"key":")" + kKey.substr(1) + R"(","kind":"invoke","name":"greet"})",
       "bridge call refused: the page is not allowed to call"},
      {R"({"key":7,"kind":"invoke","name":"greet"})",
       "bridge call refused: the page is not allowed to call"},
      {R"({"key":")" + kKey + R"(","kind":"window","name":"set_title"})",
       "bridge call refused: unknown kind of call"},
      {R"({"key":")" + kKey + R"(","kind":"invoke","name":""})",
       "bridge call refused: the call names nothing"},
      {R"({"key":")" + kKey + R"(","kind":"invoke"})",
       "bridge call refused: the call names nothing"},
      {R"({"key":")" + kKey + R"(","kind":"invoke","name":"greet","args":[1]})",
       "bridge call refused: arguments must be an object"},
  };
  // ASSERT stops at the first accepted message, since calling error() on a success would not be
  // valid.
  for (const auto& [text, error] : cases) {
    auto read = read_bridge_message(text, kKey);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
}

TEST(BridgeKey, IsFreshRandomHex) {
  std::string first = make_bridge_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls must differ, so the key is not a constant.
  EXPECT_NE(first, make_bridge_key());
}

TEST(AnswerEnvelope, CarriesTheValueOrTheError) {
  EXPECT_EQ(json::parse(answer_envelope(true, R"({"a":[1,2]})")),
            json::parse(R"({"ok":true,"value":{"a":[1,2]}})"));
  EXPECT_EQ(json::parse(answer_envelope(false, R"("Command X not found")")),
            json::parse(R"({"ok":false,"error":"Command X not found"})"));
  // The value is inserted as parsed JSON rather than as a string, so "null" becomes a JSON null.
  EXPECT_EQ(json::parse(answer_envelope(true, "null")), json::parse(R"({"ok":true,"value":null})"));
  // An answer that is not JSON must not reach the page as a success.
  EXPECT_EQ(json::parse(answer_envelope(true, "{broken")),
            json::parse(R"({"ok":false,"error":"the answer could not be read"})"));
}

TEST(BridgeScripts, EmbedTheKeyAndQuoteEverythingTheyCarry) {
  // The key is spliced in as a quoted string constant and the flag as a literal boolean guard, and
  // the script checks the page's origin before acting.
  std::string script = bridge_script(kKey, true);
  EXPECT_NE(script.find("const key = \"" + kKey + "\";"), std::string::npos);
  EXPECT_NE(script.find("window.location.origin !== \"tessoran://app\""), std::string::npos);
  EXPECT_NE(script.find("if (!true) return;"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left in the script";
  EXPECT_NE(bridge_script(kKey, false).find("if (!false) return;"), std::string::npos);

  // A payload that is not valid JSON yields no script at all, rather than one carrying the broken
  // text.
  EXPECT_EQ(event_delivery_script(kKey, "install:log", "{broken"), std::nullopt);
  // The event name holds a quote and the payload holds U+2028 and a closing script tag, so both
  // must come out as quoted literals.
  auto delivery = event_delivery_script(kKey, "a\"b", "{\"line\":\"x\u2028y</script>\"}");
  ASSERT_TRUE(delivery.has_value());
  // Line separators are escaped so the payload cannot end the statement it is part of.
  EXPECT_EQ(delivery->find("\u2028"), std::string::npos);
  EXPECT_NE(delivery->find("\\u2028"), std::string::npos);
  // The event name is emitted as a JSON-quoted string with its inner quote escaped.
  EXPECT_NE(delivery->find("\"a\\\"b\""), std::string::npos);
}

}  // namespace
}  // namespace studio::shell
