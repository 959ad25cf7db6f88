/*
 * Tests the URL checks that keep the webview on the app's own pages and limit what the system
 * opener may launch. The app origin must match the scheme and host exactly, ignoring case, with no
 * port, user info or longer host. The opener takes only well-formed http, https, mailto and tel
 * addresses. Navigation is allowed only on the app origin and about:blank.
 */
#include "shell/origin.hpp"

#include <gtest/gtest.h>

namespace studio::shell {
namespace {

TEST(AppOrigin, RecognisesOnlyTheAppsOwnPages) {
  // Each rejected case tries one variation: a longer host that starts with app, an explicit port,
  // user info before the host, a missing // after the scheme, or another scheme.
  const std::pair<const char*, bool> cases[] = {
      {"tessoran://app/index.html", true},
      {"tessoran://app", true},
      {"tessoran://app?x=1", true},
      {"TESSORAN://APP/index.html", true},
      {"tessoran://app.evil.example/index.html", false},
      {"tessoran://app:80/index.html", false},
      {"tessoran://user@app/index.html", false},
      {"tessoran://other/index.html", false},
      {"tessoran:app/index.html", false},
      {"https://app/index.html", false},
      {"file:///index.html", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases)
    EXPECT_EQ(is_app_url(uri), expected) << uri;
}

TEST(Opener, AcceptsOnlyWebMailAndPhoneAddresses) {
  // Rejected forms include other schemes, a URL with no authority or no host, an empty mailto,
  // embedded whitespace or a newline, and a leading space or dash before the scheme.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/docs?q=1#top", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.org", true},
      {"https://user@example.org/", true},
      {"mailto:team@example.org", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {"tessoran://app/index.html", false},
      {"https:example.org", false},
      {"https://", false},
      {"https://:443/", false},
      {"mailto:", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {" https://example.org/", false},
      {"-https://example.org/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(opener_allows_url(url), expected) << url;
}

TEST(Navigation, StaysOnTheAppsOrigin) {
  EXPECT_TRUE(navigation_allowed("tessoran://app/index.html"));
  EXPECT_TRUE(navigation_allowed("about:blank"));
  EXPECT_FALSE(navigation_allowed("https://example.org/"));
  EXPECT_FALSE(navigation_allowed("tessoran://elsewhere/"));
  EXPECT_FALSE(navigation_allowed("data:text/html,hi"));
  // about:blank is the only about page allowed; other about URLs and data URLs are refused.
  EXPECT_FALSE(navigation_allowed("about:config"));
}

}  // namespace
}  // namespace studio::shell
