/*
 * Checks how a login request is validated and turned into CLI arguments, and how those arguments
 * are shown as a command line. validate_login_request checks the mode first, then the provider id,
 * then the method id. The github-copilot mode skips both id checks and yields a fixed argument
 * list.
 */
#include "auth/login_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace studio::auth {
namespace {

using Args = std::vector<std::string>;

// Holds the three raw request fields and either the arguments expected or the exact refusal text.
struct RequestCase {
  const char* name;
  std::string provider;
  std::optional<std::string> method;
  std::optional<std::string> mode;
  Result<Args> expected;
};

// Ids are trimmed and may hold only ASCII letters, dots, hyphens and underscores, so "-." and "._"
// pass while slashes, colons, inner blanks, quotes and é fail. A blank mode means provider. Modes
// are trimmed but compared with their case. A blank method is left out of the arguments.
TEST(ValidateLoginRequest, ChecksInOrderAndBuildsTheArguments) {
  const Args copilot{"models", "auth", "login-github-copilot", "--yes"};
  const std::vector<RequestCase> cases{
      {"mode absent", "openai", std::nullopt, std::nullopt,
       Args{"models", "auth", "login", "--provider", "openai"}},
      {"blank mode is provider", "openai", std::nullopt, "  ",
       Args{"models", "auth", "login", "--provider", "openai"}},
      {"ids trimmed, method kept", " openai ", " device-code ", "provider",
       Args{"models", "auth", "login", "--provider", "openai", "--method", "device-code"}},
      {"blank method left out", "openai", "   ", std::nullopt,
       Args{"models", "auth", "login", "--provider", "openai"}},
      {"dots and hyphens only", "-.", "._", std::nullopt,
       Args{"models", "auth", "login", "--provider", "-.", "--method", "._"}},
      {"copilot ignores bad ids", "a/b", "x y", " github-copilot ", copilot},
      {"copilot ignores an empty id", "", std::nullopt, "github-copilot", copilot},
      {"mode compared with its case", "openai", std::nullopt, " Provider ",
       fail("unsupported loginMode 'Provider'")},
      {"bad mode before bad ids", "a/b", "x y", "web", fail("unsupported loginMode 'web'")},
      {"empty provider", "  ", std::nullopt, std::nullopt, fail("providerId is required")},
      {"slash", "open/ai", std::nullopt, std::nullopt,
       fail("providerId contains unsupported characters")},
      {"colon", "open:ai", std::nullopt, std::nullopt,
       fail("providerId contains unsupported characters")},
      {"inner blank", "open ai", std::nullopt, std::nullopt,
       fail("providerId contains unsupported characters")},
      {"quote", "open'ai", std::nullopt, std::nullopt,
       fail("providerId contains unsupported characters")},
      {"non-ASCII letter", "opén", std::nullopt, std::nullopt,
       fail("providerId contains unsupported characters")},
      {"provider before method", "a b", "c d", std::nullopt,
       fail("providerId contains unsupported characters")},
      {"method inner blank", "openai", "device code", std::nullopt,
       fail("methodId contains unsupported characters")},
  };
  for (const auto& c : cases) {
    records::RunModelAuthLoginRequest request;
    request.provider_id = c.provider;
    request.method_id = c.method;
    request.login_mode = c.mode;
    EXPECT_EQ(validate_login_request(request), c.expected) << c.name;
  }
}

// The CLI name is put first and the arguments joined with single spaces. None of these arguments
// holds a blank, so no quoting is exercised.
TEST(LoginCommandText, JoinsTheArgumentsAfterTheCliName) {
  EXPECT_EQ(login_command_text({"models", "auth", "login", "--provider", "openai"}),
            "tessoran models auth login --provider openai");
  EXPECT_EQ(login_command_text({"models", "auth", "login-github-copilot", "--yes"}),
            "tessoran models auth login-github-copilot --yes");
}

}  // namespace
}  // namespace studio::auth
