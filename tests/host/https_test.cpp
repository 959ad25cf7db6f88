// HTTPS GET against the outside services' stand-in on 127.0.0.1: the certificate is always
// checked, only https is fetched, the whole request and the body are bounded.

#include "host/https.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace studio::host {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(HttpsGet, StatusTextsTable) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(403), "403 Forbidden");
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(418), "418 <unknown status code>");
}

TEST(HttpsGet, OnlyHttpsAddressesAreAsked) {
  for (const char* url :
       {"http://127.0.0.1:9/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", ""}) {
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

class HttpsGetServer : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::HttpsServer server{dir.path() / "server"};
};

TEST_F(HttpsGetServer, StatusBodyAndOnlyTheGivenHeaders) {
  server.reply({{"status", 418}, {"body", "short and stout"}});
  auto reply = https_get({.url = server.base() + "/api/v1/search?q=x",
                          .headers = {{"User-Agent", "tester/1"}},
                          .ca_file = server.ca_file()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 418);
  EXPECT_EQ(reply->body, "short and stout");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("requestLine"), "GET /api/v1/search?q=x HTTP/1.1");
  EXPECT_EQ(requests[0].at("headers").at("User-Agent"), "tester/1");
}

TEST_F(HttpsGetServer, AnUnknownCertificateIsRefused) {
  auto reply = https_get({.url = server.base() + "/api/v1/search"});
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), HasSubstr("certificate"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsGetServer, TheTimeOutBoundsTheWholeRequestAndBodiesAreBounded) {
  server.reply(json::parse(R"([{"q": "slow", "delayMs": 3000, "body": "late"},
                               {"body": "0123456789"}])"));
  auto start = std::chrono::steady_clock::now();
  auto slow = https_get({.url = server.base() + "/x?q=slow",
                         .timeout = std::chrono::milliseconds(500),
                         .ca_file = server.ca_file()});
  ASSERT_FALSE(slow);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  auto big = https_get(
      {.url = server.base() + "/x?q=big", .ca_file = server.ca_file(), .max_body_bytes = 4});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the answer is larger than 4 bytes");
}

}  // namespace
}  // namespace studio::host
