// A local CLI run with a time limit: ended when the limit passes, and failed with a text that
// names the limit.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "runtime/local_runners.hpp"
#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

TEST(CliTimeLimit, ARunPastItsLimitIsStoppedAndFails) {
  testing::DoubleHome home;
  home.write_scenario(
      nlohmann::json::parse(R"({"rules":[{"argv":["channels","add","..."],"delayMs":20000}]})"));
  auto ran =
      run_local_tessoran_cli({"channels", "add", "--channel", "x"}, std::chrono::milliseconds(300));
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "tessoran channels add --channel x did not finish within 300 ms");

  auto quick = run_local_tessoran_cli({"--version"}, std::chrono::milliseconds(20000));
  ASSERT_TRUE(quick.has_value()) << quick.error();
}

}  // namespace
}  // namespace studio::runtime
