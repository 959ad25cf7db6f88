/*
 * Checks the exact heartbeat text for a remote step that has printed nothing, here with 25 seconds
 * elapsed.
 */
#include "install/remote_install.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace studio::install {
namespace {

TEST(RemoteInstall, HeartbeatLineNamesTheSilence) {
  EXPECT_EQ(remote_heartbeat_line(std::chrono::seconds(25)),
            "[installer] Remote step is still running with no new output (25s elapsed).");
}

}  // namespace
}  // namespace studio::install
