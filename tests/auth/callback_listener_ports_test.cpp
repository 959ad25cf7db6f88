// The browser login of a remote instance with the callback listener on its default port 1455:
// this program runs in a network namespace of its own (tests/support/in-netns), with an extra
// sshd of the harness's configuration, so that the fixed port is free to take.

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "auth/callback_request.hpp"
#include "host/network.hpp"
#include "login_polling.hpp"
#include "remote_double.hpp"
#include "support/extra_sshd.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kExtraSshdPort = 2200;

class CallbackPortTest : public RemoteDoubleTest {
 protected:
  void SetUp() override {
    if (std::getenv("STUDIO_IN_NETNS") == nullptr) {
      GTEST_SKIP() << "runs only inside its own network namespace (tests/support/in-netns)";
    }
    RemoteDoubleTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    extra.emplace(sshd.dir, kExtraSshdPort);
    reset_login_stores_for_testing();
  }

  records::RemoteTessoranConnectionRequest login() const override {
    auto c = RemoteDoubleTest::login();
    c.port = kExtraSshdPort;
    return c;
  }

  std::optional<studio::testing::ExtraSshd> extra;
};

std::string browser_request(std::string_view request) {
  auto browser = host::tcp_connect("127.0.0.1", 1455, "the listener", std::chrono::seconds(5));
  EXPECT_TRUE(browser) << browser.error();
  EXPECT_TRUE(host::send_all(*browser, request));
  std::string reply;
  std::array<char, 512> buffer{};
  while (auto n = host::receive_once(*browser, buffer, 10s)) {
    if (*n == 0) {
      break;
    }
    reply.append(buffer.data(), *n);
  }
  return reply;
}

TEST_F(CallbackPortTest, TheListenerTakesPort1455WhenTheRequestNamesNone) {
  remote_dialogue("url-paste-nl");
  records::RunModelAuthLoginRequest request;
  request.provider_id = "openai";
  request.remote = login();
  std::string id = start_login(request);
  poll_login_until(id, [](const auto& s) { return s.awaiting_input; });

  // The login address asks for the path /auth/callback and the state S on 1455.
  EXPECT_EQ(browser_request("GET /other?code=x&state=S HTTP/1.1\r\n\r\n"),
            callback_refused_reply());
  EXPECT_EQ(browser_request("GET /auth/callback?code=x&state=S HTTP/1.1\r\n\r\n"),
            callback_accepted_reply());
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(logged(done,
                     "Local callback listener refused a request that is not the expected "
                     "callback."));
  EXPECT_TRUE(logged(done, "http://localhost:1455/auth/callback?code=x&state=S"));
}

}  // namespace
}  // namespace studio::auth
