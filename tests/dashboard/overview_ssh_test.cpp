// The remote dashboard overview against the test OpenSSH server (see remote_double.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "dashboard/overview.hpp"
#include "remote_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;

// Checks load_remote_dashboard_overview over SSH against the runtime double, with a fixed skill
// answer supplied by skills_answering. The overview combines the gateway probe, the status JSON
// (falling back to the plain status table when no document is readable), the session-log scan run
// through node, the usage.cost query, machine health and the skills. Their failures merge into one
// source_error joined by " | " in a fixed order. asked_usage_cost reads the double's call log to
// show whether usage.cost was queried, which the tests tie to the gateway being seen as running or
// reachable.
const json kStatusArgs = {"status", "--all", "--usage", "--json"};
const json kGatewayStatusArgs = {"gateway", "status"};

OverviewSkillSource skills_answering(DashboardSkills answer) {
  // Both the local and the remote callbacks return the same canned answer; the local callback's
  // flag is ignored.
  return {.local = [answer](bool) { return answer; },
          .remote = [answer](const records::RemoteTessoranConnectionRequest&) { return answer; }};
}

// usage.cost calls are recognized only by the method name in their last argv element, so the rest
// of that argv is not pinned.
bool asked_usage_cost(const std::vector<json>& argvs) {
  return std::ranges::any_of(
      argvs, [](const json& argv) { return !argv.empty() && argv.back() == "usage.cost"; });
}

using dashboard_remote_overview = testing::DashboardDoubleTest;

// The status run exits 1 but gives a document, so the model comes from the session defaults and
// the channel is the name before the colon in the channel summary. RAM comes from the real health
// probe. source_error only has to start with the status note, because later parts may follow it.
// The running gateway leads to a usage.cost query.
TEST_F(dashboard_remote_overview, StatusExitingOneWithADocumentAndARunningProbe) {
  scenario(
      {{{"argv", kGatewayStatusArgs},
        {"stdout", "Service: systemd (enabled)\nRuntime: running (pid 4242)\nRPC probe: ok\n"}},
       {{"argv", kStatusArgs},
        {"json",
         {{"runtimeVersion", "2026.1.5"},
          {"sessions", {{"defaults", {{"model", "gpt-x"}}}}},
          {"channelSummary", {"telegram: ok"}}}},
        {"exit", 1}}});
  auto answer = load_remote_dashboard_overview(
      login, skills_answering(std::vector<DashboardSkillEntry>{{"web", "web", true, false}}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->service_status, "running");
  EXPECT_TRUE(answer->gateway_reachable);
  EXPECT_EQ(answer->service_detail, "Gateway connected");
  EXPECT_EQ(answer->active_model, "gpt-x");
  EXPECT_EQ(answer->active_channel, "telegram");
  EXPECT_EQ(answer->runtime_version, "2026.1.5");
  EXPECT_EQ(answer->skills_installed_count, 1u);
  EXPECT_GT(answer->ram_usage, 0);
  ASSERT_TRUE(answer->source_error);
  EXPECT_TRUE(answer->source_error->starts_with(
      "remote tessoran status exited with 1; parsed available payload"))
      << *answer->source_error;
  EXPECT_TRUE(asked_usage_cost(call_argvs()));
}

// With a stopped gateway and no reachable flag in the document, usage.cost is never queried.
TEST_F(dashboard_remote_overview, StoppedGatewayIsDegradedAndUsageCostIsNotAsked) {
  scenario(
      {{{"argv", kGatewayStatusArgs}, {"stdout", "Service: systemd (enabled)\nRuntime: stopped\n"}},
       {{"argv", kStatusArgs}, {"json", {{"runtimeVersion", "2026.1.5"}}}}});
  auto answer = load_remote_dashboard_overview(login, skills_answering(fail("skills broke")));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->service_status, "degraded");
  EXPECT_FALSE(answer->service_running);
  // Nothing else failed, so the skill check's failure is the error.
  EXPECT_EQ(answer->source_error, "skills broke");
  EXPECT_FALSE(asked_usage_cost(call_argvs()));
}

TEST_F(dashboard_remote_overview, SourceErrorPartsInTheirOrder) {
  // The probe fails silently, the status report is unreadable and so is its text form, and the
  // session-log scan has no node: each adds its part, in the overview's order.
  scenario({{{"argv", kGatewayStatusArgs}, {"stdout", ""}, {"exit", 3}},
            {{"argv", kStatusArgs}, {"stdout", "not json\n"}},
            {{"argv", {"status", "--all"}}, {"stdout", ""}, {"exit", 1}}});
  // Running probes and session-log scans in this scenario fail silently, so the expected error
  // parts come from their placeholder texts.
  auto answer = load_remote_dashboard_overview(login, skills_answering(fail("skills broke")));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->source_error);
  const std::string& error = *answer->source_error;
  auto probe = error.find("failed to probe remote gateway runtime state: ");
  auto status = error.find("failed to parse remote tessoran status JSON output");
  ASSERT_NE(probe, std::string::npos) << error;
  ASSERT_NE(status, std::string::npos) << error;
  // The probe part sits at offset 0 and the status part after it. The skill failure is left out
  // because other parts failed, and with neither a probe nor a document the service is stopped.
  EXPECT_EQ(probe, 0u) << error;
  EXPECT_LT(probe, status) << error;
  EXPECT_EQ(error.find("skills broke"), std::string::npos) << error;
  EXPECT_EQ(answer->service_status, "stopped");
}

TEST_F(dashboard_remote_overview, ARefusedReportIsSaidWhileTheTableGivesTheService) {
  // Only the status JSON has a rule here; it exits 1 with nothing on stdout and the refusal on
  // stderr.
  scenario({{{"argv", kStatusArgs}, {"stderr", "error: unknown option '--usage'\n"}, {"exit", 1}}});
  auto answer = load_remote_dashboard_overview(login, skills_answering(fail("skills broke")));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->source_error);
  // The note puts the run's stderr after the parse failure, and with no document there are no
  // alerts.
  EXPECT_NE(answer->source_error->find("failed to parse remote Tessoran status JSON: failed to "
                                       "parse JSON from Tessoran output. error: unknown option "
                                       "'--usage'"),
            std::string::npos)
      << *answer->source_error;
  EXPECT_TRUE(answer->alerts.empty());
  // The double's table says the gateway service runs.
  EXPECT_EQ(answer->service_status, "running");
}

TEST_F(dashboard_remote_overview, EverySourceFailingInReverseOrderKeepsTheOverviewsOrder) {
  // The reads run together, and each failure is slower than the next one's: the machine probe
  // ends last, the session-log scan (no usable node) and usage.cost first.
  fake_program("bash",
               "case \"$*\" in *MemAvailable*) sleep 1.5; echo 'no proc here' >&2; exit 9;; esac\n"
               "exec /bin/bash \"$@\"\n");
  fake_program("node", "echo 'scan broke' >&2\nexit 1\n");
  // Delays of 1000 and 500 ms make the probe and status runs finish after the quick usage.cost and
  // scan failures, and health is slowest of all.
  scenario({{{"argv", kGatewayStatusArgs}, {"stdout", ""}, {"exit", 3}, {"delayMs", 1000}},
            {{"argv", kStatusArgs},
             {"json", {{"gateway", {{"reachable", true}}}}},
             {"exit", 1},
             {"delayMs", 500}},
            {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}});
  auto answer = load_remote_dashboard_overview(login, skills_answering(fail("skills broke")));
  ASSERT_TRUE(answer) << answer.error();
  // The parts come out in the overview's fixed order no matter which failure finished first. The
  // usage.cost failure is kept here because the scan failed as well.
  EXPECT_EQ(answer->source_error,
            "failed to read remote system health (exit code: 9). no proc here"
            " | failed to probe remote gateway runtime state: failed to probe remote gateway "
            "status (exit code: 3)"
            " | remote tessoran status exited with 1; parsed available payload"
            " | failed to summarize remote Tessoran session logs: remote session log token scan "
            "failed (exit code: 1). scan broke"
            " | failed to query remote Tessoran usage.cost summary: remote usage.cost call failed "
            "(exit code: 1). gateway not reachable");
  // The document's reachable gateway called for usage.cost; its first failure ended the query,
  // and the document made the text form needless.
  std::vector<std::string> calls;
  for (const json& argv : call_argvs()) {
    // usage.cost argvs are reduced to the method name, and the list is sorted, because the reads
    // run together and log their calls in no fixed order.
    calls.push_back(argv.back() == "usage.cost" ? "usage.cost" : argv.dump());
  }
  std::ranges::sort(calls);
  EXPECT_EQ(calls, (std::vector<std::string>{kGatewayStatusArgs.dump(), kStatusArgs.dump(),
                                             "usage.cost"}));
}

// The probe alone shows a running gateway. The scan succeeds, so the failed usage.cost query is
// dropped and the skill failure becomes the whole error.
TEST_F(dashboard_remote_overview, UsageCostFailureDroppedWhileTheScanWorks) {
  scenario({{{"argv", kGatewayStatusArgs}, {"stdout", "Runtime: running (pid 7)\nRPC probe: ok\n"}},
            {{"argv", kStatusArgs}, {"json", {{"runtimeVersion", "2026.1.5"}}}},
            {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}});
  auto answer = load_remote_dashboard_overview(login, skills_answering(fail("skills broke")));
  ASSERT_TRUE(answer) << answer.error();
  // The usage.cost failure is dropped, so nothing else failed and the skill failure is the error.
  EXPECT_EQ(answer->source_error, "skills broke");
  EXPECT_EQ(answer->service_status, "running");
  EXPECT_TRUE(asked_usage_cost(call_argvs()));
}

TEST_F(dashboard_remote_overview, RefusedLoginFailsWithTheSessionText) {
  auto wrong = login;
  wrong.password = "not-the-password";
  // The login is refused, so the whole overview fails instead of returning a partial snapshot.
  auto answer = load_remote_dashboard_overview(wrong, skills_answering(fail("never")));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
}

}  // namespace
}  // namespace studio::dashboard
