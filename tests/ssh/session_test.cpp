// The session rules that need no server: the ports tried and the time-out handed to the library.

#include "ssh/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace studio::ssh {
namespace {

// The requested port comes first, then 22, 2222 and 22022 in that order, skipping whichever equals
// the request. For example, 2200 is none of them and so gives four ports.
TEST(SshPorts, RequestedFirstThenFallbacksWithoutRepeats) {
  using Ports = std::vector<std::uint16_t>;
  EXPECT_EQ(ssh_port_list(22), (Ports{22, 2222, 22022}));
  EXPECT_EQ(ssh_port_list(2222), (Ports{2222, 22, 22022}));
  EXPECT_EQ(ssh_port_list(22022), (Ports{22022, 22, 2222}));
  EXPECT_EQ(ssh_port_list(2200), (Ports{2200, 22, 2222, 22022}));
}

// Refused or reset connections, banner failures and handshake time-outs move on to the next port,
// matched regardless of case. Session creation and authentication failures stop at once.
TEST(SshPorts, OnlyUnreachableOrWrongPortsMoveOn) {
  for (const char* text : {"failed to connect to h:22: Connection refused",
                           "ssh handshake failed for h:22: [Session(-13)] Failed getting banner",
                           "ssh handshake failed for h:22: [Session(-9)] Timed out waiting",
                           "FAILED TO CONNECT", "x: Connection reset by peer"}) {
    EXPECT_TRUE(should_try_next_port(text)) << text;
  }
  for (const char* text : {"failed to create ssh session: [Session(-6)] Unable to allocate",
                           "ssh password auth failed: [Session(-18)] Authentication failed"}) {
    EXPECT_FALSE(should_try_next_port(text)) << text;
  }
}

// The time-out is truncated to whole milliseconds (1500999 µs gives 1500). Zero is raised to 1,
// and anything longer is capped at 4294967295.
TEST(SshTimeout, WholeMillisecondsBetweenOneAndTheLimit) {
  using namespace std::chrono;
  EXPECT_EQ(session_timeout_ms(seconds(0)), 1u);
  EXPECT_EQ(session_timeout_ms(seconds(40)), 40000u);
  EXPECT_EQ(session_timeout_ms(microseconds(1500999)), 1500u);
  EXPECT_EQ(session_timeout_ms(hours(24 * 365)), 4294967295u);
}

}  // namespace
}  // namespace studio::ssh
