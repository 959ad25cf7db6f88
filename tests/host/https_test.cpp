// The HTTPS client's own rules; requests to a real server are exercised by the release check's
// tests against its local stand-in (tests/dashboard).

#include "host/https.hpp"

#include <gtest/gtest.h>

namespace studio::host {
namespace {

TEST(HttpsGet, StatusTextsTable) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(403), "403 Forbidden");
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(418), "418 <unknown status code>");
}

TEST(HttpsGet, OnlyHttpsAddressesAreAsked) {
  for (const char* url : {"http://127.0.0.1:9/x", "ftp://127.0.0.1/x", "127.0.0.1/x", ""}) {
    SCOPED_TRACE(url);
    auto answer = https_get(HttpsRequest{.url = url});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "only https addresses are requested");
  }
}

TEST(HttpsGet, AClosedPortIsAFailureWithTheClientsText) {
  auto answer = https_get(
      HttpsRequest{.url = "HTTPS://127.0.0.1:9/x", .timeout = std::chrono::milliseconds(3000)});
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
}

}  // namespace
}  // namespace studio::host
