// HTTPS GET against the registry stand-in on 127.0.0.1: the certificate is always checked, only
// https is fetched, the whole request is bounded.

#include "host/https.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/registry_stub.hpp"
#include "support/tessoran_double.hpp"

namespace studio::host {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

class HttpsGet : public ::testing::Test {
 protected:
  testing::DoubleHome dir;
  testing::RegistryStub stub{dir.home()};
};

TEST_F(HttpsGet, StatusBodyAndOnlyTheGivenHeaders) {
  stub.write_replies(json::parse(R"([{"status": 418, "body": "short and stout"}])"));
  auto reply = https_get({.url = stub.base() + "/api/v1/search?q=x",
                          .headers = {{"User-Agent", "tester/1"}},
                          .ca_file = stub.cert_path()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 418);
  EXPECT_EQ(reply->body, "short and stout");
  auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("requestLine"), "GET /api/v1/search?q=x HTTP/1.1");
  EXPECT_EQ(requests[0].at("headers").at("User-Agent"), "tester/1");
}

TEST_F(HttpsGet, AnUnknownCertificateIsRefused) {
  auto reply = https_get({.url = stub.base() + "/api/v1/search"});
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), HasSubstr("certificate"));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(HttpsGet, OnlyHttpsAddresses) {
  for (const char* url : {"http://127.0.0.1:1/", "ftp://x/", "file:///etc/passwd", "127.0.0.1"}) {
    auto reply = https_get({.url = url});
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error(), "only https addresses are requested");
  }
}

TEST_F(HttpsGet, TheTimeOutBoundsTheWholeRequestAndBodiesAreBounded) {
  stub.write_replies(json::parse(R"([{"q": "slow", "delayMs": 3000, "body": "late"},
                                     {"body": "0123456789"}])"));
  auto start = std::chrono::steady_clock::now();
  auto slow = https_get({.url = stub.base() + "/api/v1/search?q=slow",
                         .timeout = std::chrono::milliseconds(500),
                         .ca_file = stub.cert_path()});
  ASSERT_FALSE(slow);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  auto big = https_get({.url = stub.base() + "/api/v1/search?q=big",
                        .ca_file = stub.cert_path(),
                        .max_body_bytes = 4});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the answer is larger than 4 bytes");
}

TEST(HttpStatusText, ReasonPhrasesAndUnknownCodes) {
  struct Case {
    long code;
    const char* text;
  };
  const Case cases[] = {{200, "200 OK"},
                        {404, "404 Not Found"},
                        {429, "429 Too Many Requests"},
                        {503, "503 Service Unavailable"},
                        {599, "599 <unknown status code>"},
                        {299, "299 <unknown status code>"}};
  for (const Case& c : cases) {
    EXPECT_EQ(http_status_text(c.code), c.text);
  }
}

}  // namespace
}  // namespace studio::host
