/*
 * Checks tcp_connect against three loopback ends: one that never answers, a listener, and the same
 * port after its listener is closed. Each failure is expected as "failed to connect to", then the
 * caller's label, then the system's text. A connect that succeeds must hand back a blocking
 * socket.
 */
#include "host/network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "support/dropping_port.hpp"

namespace studio::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TcpConnect, AnUnansweredConnectEndsAtItsLimitAsATimedOutOne) {
  testing::DroppingPort dropping;
  auto start = Clock::now();
  // The third argument is only the label used in the error text; the fourth bounds the wait.
  auto connected = tcp_connect("127.0.0.1", dropping.port(), "the quiet host", 300ms);
  auto took = Clock::now() - start;
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error(), "failed to connect to the quiet host: Connection timed out");
  // Without the limit the system resends for about two minutes.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 30s);
}

TEST(TcpConnect, ARefusedPortFailsAtOnceAndAnAcceptedOneIsBlocking) {
  // Port 0 lets the system choose a free port; getsockname then reads back which one it was.
  auto listener = listen_on_loopback(0);
  ASSERT_TRUE(listener) << listener.error();
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  auto port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);

  auto connected = tcp_connect("127.0.0.1", port, "the listener", 5s);
  ASSERT_TRUE(connected) << connected.error();
  // The SSH library reads and writes it expecting blocking calls.
  EXPECT_EQ(::fcntl(connected->get(), F_GETFL) & O_NONBLOCK, 0);

  // Once the listener is closed nothing listens on the port, so the system refuses the connect at
  // once.
  listener->close();
  auto start = Clock::now();
  auto refused = tcp_connect("127.0.0.1", port, "the closed port", 30s);
  EXPECT_LT(Clock::now() - start, 5s);  // a refusal does not wait for the limit
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to connect to the closed port: Connection refused");
}

}  // namespace
}  // namespace studio::host
