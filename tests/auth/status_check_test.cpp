/*
 * Tests the local auth status check in layers. find_models_status_document pulls a JSON object out
 * of noisy CLI output, and models_status_verdict turns that document into a verdict for one
 * provider and mode. device_auth_token_count counts tokens in the github-copilot device file, and
 * check_model_auth_status joins these behind request validation. The check_model_auth_status tests
 * run under testing::DoubleHome, whose scenario scripts the CLI's replies and whose calls()
 * records each run. Verdicts are compared as serialized JSON, which pins field order and how a
 * null status is written.
 */
#include "auth/status_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/tessoran_double.hpp"

namespace studio::auth {
namespace {

using Json = nlohmann::json;
using records::CheckModelAuthStatusResponse;

// Serializes with records::write, so expected verdicts can be written as literal JSON text.
std::string answer_of(const CheckModelAuthStatusResponse& r) {
  return records::write(r);
}

TEST(ModelsStatusDocument, IsFoundInTheOutput) {
  struct Case {
    const char* name;
    std::string output;
    Json expected;
  };
  // Each case needs the first parseable object, not just the first brace. Unbalanced braces in a
  // warning, braces inside strings, escaped quotes, a broken outer block, and leading arrays or
  // numbers that are valid JSON but not objects must all be passed over.
  const std::vector<Case> cases{
      {"whole text", " {\"a\": 1} ", {{"a", 1}}},
      {"escapes and a byte-order mark", "\x1b[33m\xEF\xBB\xBF{\"a\": 1}\x1b[0m", {{"a", 1}}},
      {"warning line first",
       "Warning: config {deprecated} [x]\n{\"a\": \"}{\"}\ntrailer",
       {{"a", "}{"}}},
      {"escaped quote in a string", "note {\"a\": \"q\\\"}\"} end", {{"a", "q\"}"}}},
      {"inner block when the outer one is broken", "{ broken {\"a\": [1]} ", {{"a", {1}}}},
      {"a log line's empty array first", "Loaded plugins: []\n{\"a\": 1}", {{"a", 1}}},
      {"a small array and a number first", "[2]\n7\n{\"a\": 1}", {{"a", 1}}},
  };
  for (const auto& c : cases) {
    auto found = find_models_status_document(c.output);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(*found, c.expected) << c.name;
  }
  // No object at all, also where the whole text is JSON of another kind: the parser says why.
  for (const char* output : {"no json { here", "list: [1, 2] done", "[1, 2]", "7"}) {
    auto none = find_models_status_document(output);
    ASSERT_FALSE(none) << output;
    // The message must carry the parser's own reason after the fixed prefix, which the length
    // check below enforces.
    EXPECT_TRUE(none.error().starts_with("failed to parse Tessoran models status JSON: "))
        << none.error();
    EXPECT_GT(none.error().size(),
              std::string_view("failed to parse Tessoran models status JSON: ").size())
        << output;
  }
}

// Builds the two parts the verdict reads: auth.oauth.providers, entries with a status word and a
// profiles list, and auth.providers, entries with per-mode profile counts.
Json status_document(Json oauth_providers, Json providers) {
  return {{"auth",
           {{"oauth", {{"providers", std::move(oauth_providers)}}},
            {"providers", std::move(providers)}}}};
}

TEST(ModelsStatusVerdict, FollowsTheModeTable) {
  struct Case {
    const char* name;
    Json document;
    const char* mode;
    const char* expected;
  };
  const Json none = Json::array();
  const Json ok2 =
      Json::array({{{"provider", "openai"}, {"status", "ok"}, {"profiles", {"a", "b"}}}});
  const Json expired2 =
      Json::array({{{"provider", "openai"}, {"status", "expired"}, {"profiles", {"a", "b"}}}});
  const Json ok_empty = Json::array({{{"provider", "openai"}, {"status", "ok"}}});
  const Json counts_oauth1 =
      Json::array({{{"provider", "openai"}, {"profiles", {{"oauth", 1}, {"token", 0}}}}});
  // Only the first openai counts entry is used, so the token count is 3 rather than 7, and the
  // other provider's 9 is skipped.
  const Json counts_token3 =
      Json::array({{{"provider", "other"}, {"profiles", {{"token", 9}}}},
                   {{"provider", "openai"}, {"profiles", {{"oauth", -1}, {"token", 3}}}},
                   {{"provider", "openai"}, {"profiles", {{"token", 7}}}}});
  // Worked example, 'any adds both': the oauth entry lists 2 profiles and the first openai counts
  // entry has token 3, so profileCount is 5. The status word still comes from the oauth entry,
  // 'expired'. For 'oauth', an ok entry needs at least one profile. With only counts, an oauth
  // count of 1 is enough and the status reads ok. Missing or wrongly typed parts give a null
  // status and count 0.
  const std::vector<Case> cases{
      {"oauth ok", status_document(ok2, none), "oauth",
       R"({"verified":true,"message":"OAuth profile is active for provider 'openai'.","status":"ok","profileCount":2})"},
      {"other status word", status_document(expired2, none), "oauth",
       R"({"verified":false,"message":"OAuth profile is not ready for provider 'openai'.","status":"expired","profileCount":2})"},
      {"counts only", status_document(none, counts_oauth1), "oauth",
       R"({"verified":true,"message":"OAuth profile is active for provider 'openai'.","status":"ok","profileCount":1})"},
      {"ok without profiles", status_document(ok_empty, none), "oauth",
       R"({"verified":false,"message":"OAuth profile is not ready for provider 'openai'.","status":"ok","profileCount":0})"},
      {"token: first entry counts", status_document(none, counts_token3), "token",
       R"({"verified":true,"message":"Token profile is active for provider 'openai'.","status":"ok","profileCount":3})"},
      {"token missing", status_document(ok2, none), "token",
       R"({"verified":false,"message":"Token profile is not ready for provider 'openai'.","status":"ok","profileCount":0})"},
      {"any adds both", status_document(expired2, counts_token3), "any",
       R"({"verified":true,"message":"Auth profile is active for provider 'openai'.","status":"expired","profileCount":5})"},
      {"any without", status_document(expired2, none), "any",
       R"({"verified":false,"message":"No usable auth profile found for provider 'openai'.","status":"expired","profileCount":2})"},
      {"nothing known", status_document(none, none), "token",
       R"({"verified":false,"message":"No auth status found for provider 'openai'.","status":null,"profileCount":0})"},
      {"wrong types", Json{{"auth", {{"oauth", 5}, {"providers", "x"}}}}, "any",
       R"({"verified":false,"message":"No auth status found for provider 'openai'.","status":null,"profileCount":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of(models_status_verdict(c.document, "openai", c.mode)), c.expected) << c.name;
  }
}

TEST(DeviceAuthTokens, AreCounted) {
  struct Case {
    const char* text;
    std::uint64_t count;
  };
  // In the fifth case the operator token is one space and c has no token, so only a and b count:
  // 2. Empty, blank or unparseable text counts 0. JSON5-style text is accepted. A tokens array
  // counts nothing.
  for (
      const Case& c : {
          Case{"", 0},
          Case{"  \n", 0},
          Case{"not json", 0},
          Case{R"({"tokens":{"operator":{"token":"abc"}}})", 1},
          Case{
              R"({"tokens":{"operator":{"token":" "},"a":{"token":"x"},"b":{"token":"y"},"c":{}}})",
              2},
          Case{"{tokens: {a: {token: 'x',},},}", 1},
          Case{R"({"tokens":[{"token":"x"}]})", 0},
      }) {
    EXPECT_EQ(device_auth_token_count(c.text), c.count) << c.text;
  }
}

// Sets only provider and mode. A missing mode behaves as oauth, as the device-file test below
// shows.
records::CheckModelAuthStatusRequest request(std::string provider,
                                             std::optional<std::string> mode = std::nullopt) {
  records::CheckModelAuthStatusRequest r;
  r.provider_id = std::move(provider);
  r.expected_auth_mode = std::move(mode);
  return r;
}

// Values are trimmed and lowercased before checking, so the bad mode is reported as 'both'. The
// empty calls() shows that no refusal launched the CLI.
TEST(CheckModelAuthStatus, RefusesBadRequestsBeforeRunningAnything) {
  testing::DoubleHome home;
  EXPECT_EQ(check_model_auth_status(request("  ")).error(), "providerId is required");
  EXPECT_EQ(check_model_auth_status(request("a b")).error(),
            "providerId contains unsupported characters");
  EXPECT_EQ(check_model_auth_status(request("openai", " Both ")).error(),
            "expectedAuthMode must be one of oauth|token|any (got 'both')");
  EXPECT_TRUE(home.calls().empty());
}

// ' openai ' and ' OAuth ' are trimmed and matched without regard to case. The single profile in
// the ok oauth entry makes the verdict true with a count of 1.
TEST(CheckModelAuthStatus, ReadsTheLocalCli) {
  testing::DoubleHome home;
  home.write_scenario(Json::parse(R"({"rules": [{"argv": ["models", "status", "--json"],
      "stdout": "Warning: plugin x is old {really}\n",
      "json": {"auth": {"oauth": {"providers": [{"provider": "openai", "status": "ok",
                                                  "profiles": [{}]}]}}}}]})"));
  auto answer = check_model_auth_status(request(" openai ", " OAuth "));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      answer_of(*answer),
      R"({"verified":true,"message":"OAuth profile is active for provider 'openai'.","status":"ok","profileCount":1})");
  // Shows that the verdict came from exactly models status --json.
  EXPECT_EQ(home.call_argvs().back(), (std::vector<std::string>{"models", "status", "--json"}));

  // A nonzero exit wraps the runner's message, which names the command line, exit code and stderr.
  home.write_scenario(Json::parse(
      R"({"rules": [{"argv": ["models", "status", "--json"], "stderr": "boom", "exit": 2}]})"));
  EXPECT_EQ(check_model_auth_status(request("openai")).error(),
            "failed to run Tessoran models status: tessoran models status --json failed (exit "
            "code: 2). boom");
  // Output with no JSON object reaches the same parse error as find_models_status_document.
  home.write_scenario(Json::parse(
      R"({"rules": [{"argv": ["models", "status", "--json"], "stdout": "no document\n"}]})"));
  EXPECT_TRUE(check_model_auth_status(request("openai"))
                  .error()
                  .starts_with("failed to parse Tessoran models status JSON: "));
}

// For github-copilot with mode token or any, the device file under HOME decides and the CLI is not
// asked. A missing file gives a 'missing' verdict, not an error.
TEST(CheckModelAuthStatus, ReadsTheCopilotDeviceFileForTokens) {
  testing::DoubleHome home;
  auto file = std::filesystem::path(home.home()) / ".tessoran" / "identity" / "device-auth.json";
  EXPECT_EQ(
      answer_of(*check_model_auth_status(request("github-copilot", "token"))),
      R"({"verified":false,"message":"GitHub Copilot device auth token is not available yet.","status":"missing","profileCount":0})");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"tokens":{"operator":{"token":"secret-token"}}})";
  auto answer = check_model_auth_status(request("github-copilot", "any"));
  EXPECT_EQ(
      answer_of(*answer),
      R"({"verified":true,"message":"GitHub Copilot device auth token is available.","status":"ok","profileCount":1})");
  // Neither device-file check launched the CLI.
  EXPECT_TRUE(home.calls().empty());

  // "oauth" asks the CLI instead.
  auto oauth = check_model_auth_status(request("github-copilot"));
  ASSERT_TRUE(oauth) << oauth.error();
  EXPECT_EQ(oauth->message, "No auth status found for provider 'github-copilot'.");
  // The one recorded call is the default-mode check; the two device-file checks before it added
  // none.
  EXPECT_EQ(home.calls().size(), 1u);

  // With HOME unset the device file cannot be located, and that becomes the error instead of a
  // 'missing' verdict.
  home.env().set("HOME", std::nullopt);
  EXPECT_EQ(check_model_auth_status(request("github-copilot", "token")).error(),
            "failed to resolve HOME: environment variable not found");
}

}  // namespace
}  // namespace studio::auth
