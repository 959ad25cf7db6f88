/*
 * Checks the local OAuth callback listener's three parts. expected_callback reads the awaited
 * state and redirect path out of a login address for a given port. accepted_callback_target
 * decides from raw request text whether a request is that callback. The two reply builders produce
 * complete HTTP responses. The ExpectedCallback from the first feeds the second: a filled one
 * narrows which targets are taken, while an empty one accepts any well-formed callback.
 */
#include "auth/callback_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace studio::auth {
namespace {

TEST(ExpectedCallback, ComesFromTheLoginAddress) {
  struct Case {
    std::optional<std::string> login_url;
    std::optional<std::string> state, path;
  };
  const std::vector<Case> cases{
      {std::nullopt, {}, {}},
      {"https://auth.test/authorize?client_id=c", {}, {}},
      {"https://auth.test/authorize?state=a%2Bb&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%"
       "2Fcallback",
       "a+b", "/auth/callback"},
      {"https://auth.test/a?redirect_uri=http%3A%2F%2F127.0.0.1%3A1455&state=S", "S", "/"},
      {"https://auth.test/a?redirect_uri=http%3A%2F%2FLOCALHOST%3A1455%2Fcb%3Fx%3D1", {}, "/cb"},
      {"https://auth.test/a?redirect_uri=http%3A%2F%2Flocalhost%3A8085%2Fcb", {}, {}},
      {"https://auth.test/a?redirect_uri=https%3A%2F%2Fexample.test%3A1455%2Fcb", {}, {}},
  };
  for (const auto& c : cases) {
    // A missing address goes in as nullopt, so the no-address case runs through the same call.
    auto expected = expected_callback(
        c.login_url ? std::optional<std::string_view>(*c.login_url) : std::nullopt, 1455);
    // Streaming the address labels each failure with its case; "(none)" marks the nullopt case.
    EXPECT_EQ(expected.state, c.state) << c.login_url.value_or("(none)");
    EXPECT_EQ(expected.path, c.path) << c.login_url.value_or("(none)");
  }
}

// A request is taken only if all of these hold: it is a GET, its words are split by spaces, it has
// an origin-form target and a version, it holds printable ASCII only, its state is non-empty, and
// it carries a code or an error. The answer is the target as sent, still encoded, as the
// %63allback case shows.
TEST(AcceptedCallbackTarget, TakesOnlyTheExpectedCallback) {
  // An empty expectation accepts any path with any non-empty state.
  const ExpectedCallback open{};
  const ExpectedCallback strict{"S", "/auth/callback"};
  struct Case {
    const char* name;
    std::string request;
    // Held by reference; both expectations are declared before the vector in the same scope, so
    // they outlive it.
    const ExpectedCallback& expected;
    std::optional<std::string> target;
  };
  const std::vector<Case> cases{
      {"plain callback", "GET /cb?code=x&state=S HTTP/1.1\r\nHost: x\r\n\r\n", open,
       "/cb?code=x&state=S"},
      {"error instead of code", "GET /cb?state=S&error=access_denied HTTP/1.1\r\n", open,
       "/cb?state=S&error=access_denied"},
      {"expected state and path", "GET /auth/callback?code=x&state=S HTTP/1.1\r\n", strict,
       "/auth/callback?code=x&state=S"},
      {"encoded path matches", "GET /auth/%63allback?code=x&state=S HTTP/1.1\r\n", strict,
       "/auth/%63allback?code=x&state=S"},
      {"one word", "GET\r\n", open, std::nullopt},
      {"empty", "", open, std::nullopt},
      {"control byte", "GET /cb?code=x&state=S\x01 HTTP/1.1\r\n", open, std::nullopt},
      {"tab between words", "GET\t/cb?code=x&state=S HTTP/1.1\r\n", open, std::nullopt},
      {"non-ASCII", "GET /cb?code=\xC3\xA9&state=S HTTP/1.1\r\n", open, std::nullopt},
      {"not GET", "POST /cb?code=x&state=S HTTP/1.1\r\n", open, std::nullopt},
      {"absolute target", "GET http://x/cb?code=x&state=S HTTP/1.1\r\n", open, std::nullopt},
      {"no version", "GET /cb?code=x&state=S\r\n", open, std::nullopt},
      {"empty state", "GET /cb?code=x&state= HTTP/1.1\r\n", open, std::nullopt},
      {"no code", "GET /cb?state=S HTTP/1.1\r\n", open, std::nullopt},
      {"wrong state", "GET /auth/callback?code=x&state=T HTTP/1.1\r\n", strict, std::nullopt},
      {"wrong path", "GET /other?code=x&state=S HTTP/1.1\r\n", strict, std::nullopt},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n", open, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepted_callback_target(c.request, c.expected), c.target) << c.name;
  }
}

// The accepted reply is compared byte for byte, so its Content-Length of 108 must follow any
// change to the page text. The refused reply is checked only for its status line and a length
// matching its body.
TEST(CallbackReplies, AreCompleteResponses) {
  EXPECT_EQ(callback_accepted_reply(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 108\r\n"
            "Connection: close\r\n\r\n<html><body><h3>Tessoran Studio</h3><p>OAuth callback "
            "received. You can return to the app.</p></body></html>");
  std::string refused = callback_refused_reply();
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request\r\n")) << refused;
  // Adding 4 steps past the CRLF CRLF separator, so body holds only the page text.
  auto body = refused.substr(refused.find("\r\n\r\n") + 4);
  EXPECT_NE(refused.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace studio::auth
