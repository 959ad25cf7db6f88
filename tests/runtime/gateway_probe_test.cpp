/*
 * Checks gateway_status_says_running, which matches the running phrase in any case and still
 * answers false when a trouble phrase such as "not listening" or "blocked" appears anywhere in the
 * text.
 */
#include "runtime/gateway_probe.hpp"

#include <gtest/gtest.h>

namespace studio::runtime {
namespace {

TEST(GatewayProbe, StatusPhrasesIgnoreCaseAndAreVetoedByTroubleWords) {
  struct Case {
    const char* text;
    bool running;
  };
  const Case cases[] = {
      {"Service: systemd\nRuntime: running (pid 1)\n", true},
      {"RUNTIME: RUNNING", true},
      {"Runtime: running\nPort 18789 is not listening", false},
      {"Runtime: running\nStart Blocked by config", false},
      {"Runtime: stopped", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway_status_says_running(c.text), c.running) << c.text;
  }
}

}  // namespace
}  // namespace studio::runtime
