/*
 * Checks that prepared_response always marks the runtime ready, copies the gateway flag, and picks
 * one of four messages from the gateway and remote flags.
 */
#include "install/prepare_runtime.hpp"

#include <gtest/gtest.h>

namespace studio::install {
namespace {

TEST(PrepareRuntime, ReadyMessages) {
  struct Case {
    bool gateway, remote;
    const char* message;
  };
  const Case cases[] = {
      {false, false, "Tessoran runtime is ready."},
      {true, false, "Tessoran runtime and gateway are ready."},
      {false, true, "Remote Tessoran runtime is ready."},
      {true, true, "Remote Tessoran runtime and gateway are ready."},
  };
  for (const auto& c : cases) {
    auto response = prepared_response(c.gateway, c.remote);
    EXPECT_TRUE(response.runtime_ready);
    EXPECT_EQ(response.gateway_ready, c.gateway);
    EXPECT_EQ(response.message, c.message);
  }
}

}  // namespace
}  // namespace studio::install
