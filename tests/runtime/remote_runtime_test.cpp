/*
 * Pins the exact lengths of the two fixed preparation scripts and checks that the gateway script
 * ends by ignoring a failed status check.
 */
#include "runtime/remote_runtime.hpp"

#include <gtest/gtest.h>

namespace studio::runtime {
namespace {

TEST(RemotePreparation, FixedScripts) {
  EXPECT_EQ(kRemoteGatewayScript.size(), 337u);
  EXPECT_EQ(kRemoteRuntimeScript.size(), 179u);
  EXPECT_TRUE(kRemoteGatewayScript.ends_with("tessoran gateway status >/dev/null 2>&1 || true"));
}

}  // namespace
}  // namespace studio::runtime
