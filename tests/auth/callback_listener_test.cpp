// The loopback callback listener with a raw TCP client in the browser's place.

#include "auth/callback_listener.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "auth/callback_request.hpp"
#include "host/network.hpp"
#include "host/threads.hpp"
#include "loopback_port.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

// Retries every 20 ms because the listener thread may not be listening yet when the test connects.
// Once a connect succeeds or five seconds have passed, the outcome is checked and the connection
// is returned.
host::UniqueFd connect_to(std::uint16_t port) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    auto connected = host::tcp_connect("127.0.0.1", port, "the listener", std::chrono::seconds(5));
    if (connected || std::chrono::steady_clock::now() > deadline) {
      EXPECT_TRUE(connected) << connected.error();
      return std::move(*connected);
    }
    std::this_thread::sleep_for(20ms);
  }
}

// What the listener answers, read to its end.
std::string reply_to(const host::UniqueFd& client) {
  // Reads until the listener closes the connection (a read of 0) or a read fails or waits past 10
  // s, so the reply is everything that arrived up to then.
  std::string reply;
  std::array<char, 1024> buffer{};
  for (;;) {
    auto n = host::receive_once(client, buffer, 10s);
    if (!n || *n == 0) {
      return reply;
    }
    reply.append(buffer.data(), *n);
  }
}

std::string exchange(std::uint16_t port, std::string_view request) {
  auto client = connect_to(port);
  EXPECT_TRUE(host::send_all(client, request));
  return reply_to(client);
}

class CallbackListenerTest : public ::testing::Test {
 protected:
  CallbackListenerTest() {
    // The sender goes to the listener and the receiver stands for the login reading typed input;
    // dropping the receiver is how a test ends the login.
    auto [sender, receiver] = make_text_channel();
    input.emplace(std::move(sender));
    login_input.emplace(std::move(receiver));
    // The login asks for state S; its redirect address names another port (the CLI's own on the
    // remote host), so any path is taken.
    (void)session->with([](ModelAuthLoginSession& s) {
      s.login_url =
          "https://auth.test/authorize?state=S&redirect_uri=http%3A%2F%2Flocalhost%3A1%2Fcb";
    });
  }
  // The join is required because destroying a joinable std::thread ends the program. The receiver
  // is reset first so that a listener still waiting sees the login end and returns.
  ~CallbackListenerTest() override {
    if (listener.joinable()) {
      login_input.reset();  // the login has ended: the listener stops
      listener.join();
    }
  }

  // Runs the listener on its own thread with the fixture's port, channel and session; limit bounds
  // how long it waits for a callback.
  void listen(std::chrono::milliseconds limit = kCallbackListenerLimit) {
    listener =
        std::thread([this, limit] { run_oauth_callback_listener(port, *input, session, limit); });
  }

  std::vector<std::string> logs() {
    auto s = session->with([](const ModelAuthLoginSession& s) { return s.logs; });
    return {s->begin(), s->end()};
  }

  std::uint16_t port = free_loopback_port();
  SharedLoginSession session = make_login_session("openai", "provider");
  std::optional<TextSender> input;
  std::optional<TextReceiver> login_input;
  std::thread listener;
};

TEST_F(CallbackListenerTest, AnswersThePageAndTypesTheRedirectIntoTheLogin) {
  listen();
  // After one accepted callback the listener ends on its own, so join returns while the login is
  // still alive. The typed redirect is rebuilt on localhost with the listener's port, keeping the
  // path and query.
  EXPECT_EQ(exchange(port, "GET /cb?code=x&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            callback_accepted_reply());
  listener.join();
  EXPECT_EQ(login_input->try_receive(),
            "http://localhost:" + std::to_string(port) + "/cb?code=x&state=S");
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "Received local browser callback on 127.0.0.1:" + std::to_string(port) +
                        " and sent it back to the active Tessoran login "
                        "session."});
}

TEST_F(CallbackListenerTest, RefusesOtherRequestsAndKeepsWaiting) {
  listen();
  const std::string refused = callback_refused_reply();
  // Refused in turn: a request line with no path, a query holding a control byte, and a state
  // other than S. None reaches the login, and the listener keeps accepting.
  EXPECT_EQ(exchange(port, "GET\r\n\r\n"), refused);
  EXPECT_EQ(exchange(port, "GET /cb?code=x\x01&state=S HTTP/1.1\r\n\r\n"), refused);
  EXPECT_EQ(exchange(port, "GET /cb?code=x&state=OTHER HTTP/1.1\r\n\r\n"), refused);
  EXPECT_FALSE(login_input->try_receive());
  EXPECT_EQ(exchange(port, "GET /cb?code=y&state=S HTTP/1.1\r\n\r\n"), callback_accepted_reply());
  listener.join();
  EXPECT_EQ(login_input->try_receive(),
            "http://localhost:" + std::to_string(port) + "/cb?code=y&state=S");
  auto lines = logs();
  // Three refusal lines plus the line for the final accepted callback.
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i],
              "Local callback listener refused a request that is not the expected callback.");
  }
}

TEST_F(CallbackListenerTest, ASilentClientIsDroppedAfterThreeSeconds) {
  listen();
  auto silent = connect_to(port);
  auto began = std::chrono::steady_clock::now();
  // The silent client gets no reply and is dropped only after at least 2500 ms; the listener then
  // still takes a proper callback on the same port.
  EXPECT_EQ(reply_to(silent), "");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2500ms);
  EXPECT_EQ(exchange(port, "GET /cb?code=x&state=S HTTP/1.1\r\n\r\n"), callback_accepted_reply());
  listener.join();
  auto lines = logs();
  // The dropped read is logged with the system text for error 11, followed by the accepted
  // callback's line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Local callback listener failed to read request: Resource temporarily unavailable (os "
            "error 11)");
}

TEST_F(CallbackListenerTest, ATakenPortIsToldAndTheLoginGoesOn) {
  // Holding the port makes the bind fail, so the call returns on this thread after logging one
  // line instead of waiting.
  auto taken = host::listen_on_loopback(port);
  ASSERT_TRUE(taken);
  run_oauth_callback_listener(port, *input, session);
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "Local callback listener could not bind 127.0.0.1:" + std::to_string(port) +
                        ": Address already in use (os error 98). You can still paste the "
                        "redirect URL manually."});
}

TEST_F(CallbackListenerTest, EndsWithTheLoginAndAtItsLimit) {
  listen();
  std::this_thread::sleep_for(100ms);
  auto began = std::chrono::steady_clock::now();
  // Ending the login must stop the listener within a second, with nothing logged and the port
  // released, so a fresh connect is refused.
  login_input.reset();
  listener.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_TRUE(logs().empty());
  EXPECT_FALSE(host::tcp_connect("127.0.0.1", port, "x",
                                 std::chrono::seconds(5)));  // the port is free again

  auto [sender, receiver] = make_text_channel();
  // With a new channel whose receiver stays alive, the 300 ms limit is the only way out, and the
  // log names that limit.
  run_oauth_callback_listener(port, sender, session, 300ms);
  EXPECT_EQ(logs(), std::vector<std::string>{"Local callback listener stopped after 300 ms "
                                             "without a browser callback."});
}

TEST_F(CallbackListenerTest, SaysSoWhenTheLoginNoLongerTakesTheRedirect) {
  listen();
  auto client = connect_to(port);
  // The connection is accepted and being read when the login ends. The browser still gets the
  // accepted page, but the log says the redirect could not be handed over.
  std::this_thread::sleep_for(300ms);  // accepted, reading
  login_input.reset();
  ASSERT_TRUE(host::send_all(client, "GET /cb?code=x&state=S HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(reply_to(client), callback_accepted_reply());
  listener.join();
  EXPECT_EQ(logs(), std::vector<std::string>{"Local callback listener received the browser "
                                             "callback on 127.0.0.1:" +
                                             std::to_string(port) +
                                             ", but the login no longer takes input."});
}

TEST_F(CallbackListenerTest, AThreadThatCannotStartIsTold) {
  {
    // Within this scope thread start fails with EAGAIN, so spawning only logs why, and the login
    // goes on without a listener.
    host::ScopedThreadStartRefusalForTesting refuse(EAGAIN);
    spawn_oauth_callback_listener(port, *input, session);
  }
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "Local callback listener could not start: Resource temporarily "
                        "unavailable (os error 11). You can still paste the redirect URL "
                        "manually."});
  // Port 0 starts no listener and logs nothing, so the count stays at one.
  spawn_oauth_callback_listener(0, *input, session);  // port 0: no listener at all
  EXPECT_EQ(logs().size(), 1u);
}

}  // namespace
}  // namespace studio::auth
