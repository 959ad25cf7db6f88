// The local service status and alerts commands through the application's dispatcher, against the
// runtime CLI double. The release check is pointed at a closed loopback port: no test asks the
// public code host.

#include "dashboard/service_status.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "dashboard/release_check.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;
using studio::testing::DoubleHome;

// Every test resets the release check and points its base at port 9 on loopback, so the lookup of
// the latest version fails on this machine; TearDown resets it again so no state reaches later
// tests.
class dashboard_local_service_status : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_release_check_for_testing();
    set_release_api_base_for_testing("https://127.0.0.1:9");
  }
  void TearDown() override { reset_release_check_for_testing(); }

  // Sends the command through the application dispatcher, expects an ok answer and parses it;
  // lastUpdatedMs depends on the clock, so it is dropped and whole answers can be compared
  // exactly.
  json call(const std::string& command, json payload = json::object()) {
    auto answer = studio::testing::call(commands::application_dispatcher(), command, payload);
    EXPECT_TRUE(answer.ok) << answer.json;
    json value = json::parse(answer.json);
    value.erase("lastUpdatedMs");
    return value;
  }
};

// A reachable gateway gives running with the connect latency; the failing release check leaves
// latestRuntimeVersion null and updateAvailable false.
TEST_F(dashboard_local_service_status, ReachableDocumentAnswersRunning) {
  DoubleHome home;
  home.write_scenario({{"rules",
                        {{{"argv", {"status", "--all", "--usage", "--json"}},
                          {"json",
                           {{"runtimeVersion", "2026.1.5"},
                            {"gateway", {{"reachable", true}, {"connectLatencyMs", 17}}}}}}}}});
  EXPECT_EQ(call("load_tessoran_dashboard_service_status"),
            json({{"serviceStatus", "running"},
                  {"serviceRunning", true},
                  {"serviceDetail", "Gateway connected"},
                  {"gatewayReachable", true},
                  {"runtimeVersion", "2026.1.5"},
                  {"latestRuntimeVersion", nullptr},
                  {"updateAvailable", false},
                  {"latencyMs", 17},
                  {"sourceError", nullptr}}));
}

// The JSON run exits 1 with nothing printed, so the plain `status --all` text is read instead: its
// table rows give the version and the service state, and the indented line under "gateway health:"
// becomes the detail, which turns the running service into degraded.
TEST_F(dashboard_local_service_status, TextFormWithAHealthBlockWhenTheJsonRunPrintsNothing) {
  DoubleHome home;
  home.write_scenario(
      {{"rules",
        {{{"argv", {"status", "--all", "--usage", "--json"}}, {"stdout", ""}, {"exit", 1}},
         {{"argv", {"status", "--all"}},
          {"stdout",
           "\xe2\x94\x82 Version \xe2\x94\x82 2026.1.5 \xe2\x94\x82\n"
           "\xe2\x94\x82 Gateway service \xe2\x94\x82 running (pid 4242) \xe2\x94\x82\n"
           "gateway health:\n  rpc timeout\n"}}}}});
  json answer = call("load_tessoran_dashboard_service_status");
  EXPECT_EQ(answer["serviceStatus"], "degraded");
  EXPECT_EQ(answer["serviceDetail"], "rpc timeout");
  EXPECT_EQ(answer["runtimeVersion"], "2026.1.5");
  EXPECT_EQ(answer["sourceError"], nullptr);
}

// With no double installed the locator fails for both runs, and sourceError holds both failures
// joined by " | ". The test skips when a real CLI sits in a shared location, because the locator
// would find it there.
TEST_F(dashboard_local_service_status, NoCliAnswersStoppedWithBothFailures) {
  DoubleHome home(false);
  for (const char* shared : {"/usr/local/bin/tessoran", "/opt/homebrew/bin/tessoran"}) {
    if (std::filesystem::exists(shared)) {
      GTEST_SKIP() << shared << " is installed on this machine";
    }
  }
  json answer = call("load_tessoran_dashboard_service_status");
  EXPECT_EQ(answer["serviceStatus"], "stopped");
  EXPECT_EQ(answer["serviceDetail"], "Gateway unavailable");
  EXPECT_EQ(answer["runtimeVersion"], "N/A");
  EXPECT_EQ(answer["latencyMs"], nullptr);
  std::string error = answer["sourceError"];
  EXPECT_TRUE(error.starts_with("failed to locate local tessoran binary.")) << error;
  EXPECT_NE(error.find(". | failed to locate local tessoran binary."), std::string::npos) << error;
}

// A null remote repairs this machine with only the deep audit run; the default answer of the
// double gives zero findings, and the command without a request also succeeds.
TEST_F(dashboard_local_service_status, RepairWithANullRemoteRepairsThisMachine) {
  DoubleHome home;
  json answer =
      call("repair_tessoran_security_config_with_request", {{"request", {{"remote", nullptr}}}});
  EXPECT_EQ(answer["message"],
            "Security repair applied. Remaining findings: critical=0, warn=0, info=0.");
  EXPECT_EQ(
      home.call_argvs(),
      (std::vector<std::vector<std::string>>{{"security", "audit", "--deep", "--fix", "--json"}}));
  EXPECT_EQ(call("repair_tessoran_security_config")["success"], true);
}

}  // namespace
}  // namespace studio::dashboard
