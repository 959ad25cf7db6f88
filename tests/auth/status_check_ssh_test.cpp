// The login status check against the test SSH server's user with the runtime CLI double.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/status_check.hpp"
#include "remote_double.hpp"

namespace studio::auth {
namespace {

// Each check sends login() as the request's remote. remote_scenario and remote_file set what the
// remote user's CLI answers and which files it has.
class StatusCheckSshTest : public RemoteDoubleTest {
 protected:
  Result<records::CheckModelAuthStatusResponse> check(std::string provider, std::string mode) {
    records::CheckModelAuthStatusRequest request;
    request.provider_id = std::move(provider);
    request.expected_auth_mode = std::move(mode);
    request.remote = login();
    return check_model_auth_status(request);
  }
};

// One scenario serves all three cases. The warning line with braces before the JSON must be
// skipped. The oauth entry's one profile plus the token count of 2 gives the 'any' total of 3,
// while 'oauth' alone counts 1.
TEST_F(StatusCheckSshTest, VerdictsFromTheRemoteModelsStatus) {
  remote_scenario(
      R"({"rules": [{"argv": ["models", "status", "--json"],
      "stdout": "Warning: a plugin is outdated {see docs}\n",
      "json": {"auth": {"oauth": {"providers": [{"provider": "openai", "status": "ok",
               "profiles": [{}]}]}, "providers": [{"provider": "openai",
               "profiles": {"oauth": 1, "token": 2}}]}}}]})");
  struct Case {
    const char* provider;
    const char* mode;
    const char* answer;
  };
  for (
      const Case& c : {
          Case{
              "openai", "oauth",
              R"({"verified":true,"message":"OAuth profile is active for provider 'openai'.","status":"ok","profileCount":1})"},
          Case{
              "openai", "any",
              R"({"verified":true,"message":"Auth profile is active for provider 'openai'.","status":"ok","profileCount":3})"},
          Case{
              "anthropic", "token",
              R"({"verified":false,"message":"No auth status found for provider 'anthropic'.","status":null,"profileCount":0})"},
      }) {
    auto answer = check(c.provider, c.mode);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(records::write(*answer), c.answer) << c.provider << " " << c.mode;
  }

  // A failing remote command reports its exit code and stderr, with the trailing newline of 'boom'
  // dropped.
  remote_scenario(
      R"({"rules": [{"argv": ["models", "status", "--json"], "stderr": "boom\n", "exit": 3}]})");
  EXPECT_EQ(check("openai", "oauth").error(), "Tessoran models status failed (exit code: 3). boom");
}

// With no device file the answer is a 'missing' verdict, not an error. Once the file holds two
// tokens, 'any' counts both.
TEST_F(StatusCheckSshTest, CopilotTokenFromTheRemoteDeviceFile) {
  EXPECT_EQ(
      records::write(*check("github-copilot", "token")),
      R"({"verified":false,"message":"GitHub Copilot device auth token is not available yet.","status":"missing","profileCount":0})");
  remote_file("~/.tessoran/identity/device-auth.json",
              R"({"tokens": {"a": {"token": "secret-1"}, "b": {"token": "secret-2"}}})");
  EXPECT_EQ(
      records::write(*check("github-copilot", "any")),
      R"({"verified":true,"message":"GitHub Copilot device auth token is available.","status":"ok","profileCount":2})");

  // A file that cannot be read fails the remote command; its text is never told.
  run_remote(login(), "chmod 000 ~/.tessoran/identity/device-auth.json");
  // Unreadable after the chmod, so the check must fail instead of reporting zero tokens.
  auto unreadable = check("github-copilot", "token");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with(
      "failed to inspect GitHub Copilot device auth status (exit code: 1). "))
      << unreadable.error();
  // Neither token value written above may appear in the error text.
  EXPECT_EQ(unreadable.error().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace studio::auth
