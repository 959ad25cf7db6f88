// The dashboard overview: the merged token counts, the remote status read and probe correction
// as pure pieces, and the overview of this machine against the runtime CLI double with a skill
// source of the test's own.

#include "dashboard/overview.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "dashboard/release_check.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Tests the overview's pure pieces: how scan and usage.cost token counts merge, how the status
// JSON run and its lazy text-form fallback are judged, and how a gateway probe corrects the
// service fields, model and channel. It also runs load_local_dashboard_overview against a
// DoubleHome runtime CLI double. ScriptedSkills records the prepare flag of each local skill call,
// which shows that a failed first check is retried once with preparation. The local fixture resets
// the release check around each test and points its API base at a loopback address.
TEST(OverviewTokens, MergeOfScanAndUsageCost) {
  const TokenUsageTotals scan{.today = 1, .yesterday = 2, .total = 3};
  const Result<TokenUsageTotals> scan_failed = fail("scan");
  const Result<DailyUsageCost> cost_today_only = DailyUsageCost{.today = 10};
  const Result<DailyUsageCost> cost_failed = fail("cost");

  // With no cost answer the scan is unchanged, and a failed cost also leaves the scan as it is. A
  // failed scan with no cost answer gives nullopt.
  EXPECT_EQ(merge_overview_token_counts(scan, std::nullopt), scan);
  // Trace: the scan {1, 2, 3} with a cost of today = 10 gives {10, 2, 3}. Only today is replaced.
  EXPECT_EQ(merge_overview_token_counts(scan, cost_today_only),
            (TokenUsageTotals{.today = 10, .yesterday = 2, .total = 3}));
  EXPECT_EQ(merge_overview_token_counts(scan, cost_failed), scan);
  EXPECT_EQ(merge_overview_token_counts(scan_failed, std::nullopt), std::nullopt);
  EXPECT_EQ(merge_overview_token_counts(scan_failed, cost_failed), std::nullopt);
  // usage.cost never gives a total.
  EXPECT_EQ(merge_overview_token_counts(scan_failed, cost_today_only),
            (TokenUsageTotals{.today = 10}));
}

// The text-form run is passed in as a callback so it only runs when the JSON run gives no
// document; each case records whether it ran.
TEST(OverviewRemoteStatus, HowTheRunsAreJudged) {
  using Run = Result<ssh::RemoteCommandOutput>;
  const std::string table = "\xe2\x94\x82 Gateway service \xe2\x94\x82 running \xe2\x94\x82\n";
  struct Case {
    const char* name;
    Run json_run;
    std::optional<Run> text_run;  // nullopt: must not be run
    bool document;
    bool summary;
    std::optional<std::string> note;
  };
  // The note for a document after a non-zero exit is "exited with N; parsed available payload"
  // when stderr is blank, and "exited with N; " followed by the trimmed stderr otherwise. Text
  // before the object and a log line's empty array are skipped.
  const Case cases[] = {
      {"document", ssh::RemoteCommandOutput{.stdout_text = "{\"a\":1}"}, std::nullopt, true, false,
       std::nullopt},
      {"document after a failed exit",
       ssh::RemoteCommandOutput{.stdout_text = "noise {\"a\":1}", .exit_status = 1}, std::nullopt,
       true, false, "remote tessoran status exited with 1; parsed available payload"},
      {"document with standard error",
       ssh::RemoteCommandOutput{
           .stdout_text = "{\"a\":1}", .stderr_text = " warn \n", .exit_status = 2},
       std::nullopt, true, false, "remote tessoran status exited with 2; warn"},
      {"run failed", fail("channel broke"), std::nullopt, false, false, "channel broke"},
      {"a log line's array is no report",
       ssh::RemoteCommandOutput{.stdout_text = "Loaded plugins: []\n{\"a\":1}"}, std::nullopt, true,
       false, std::nullopt},
      // The table tells the service state but not the audit: the missing report is still said.
      {"text form", ssh::RemoteCommandOutput{.stdout_text = "garbage"},
       ssh::RemoteCommandOutput{.stdout_text = table}, false, true,
       "failed to parse remote Tessoran status JSON: failed to parse JSON from Tessoran output. "
       "garbage"},
      {"text form fails too", ssh::RemoteCommandOutput{.stdout_text = "garbage"},
       ssh::RemoteCommandOutput{.stdout_text = table, .exit_status = 1}, false, false,
       "failed to parse remote tessoran status JSON output"},
      {"text form cannot run", ssh::RemoteCommandOutput{.stdout_text = ""}, Run(fail("gone")),
       false, false, "failed to parse remote tessoran status JSON output"},
      {"blank text form", ssh::RemoteCommandOutput{.stdout_text = ""},
       ssh::RemoteCommandOutput{.stdout_text = "  \n"}, false, false,
       "failed to parse remote tessoran status JSON output"},
      {"failed exit without document",
       ssh::RemoteCommandOutput{.stdout_text = "Error", .exit_status = 1},
       ssh::RemoteCommandOutput{.exit_status = 1}, false, false,
       "failed to parse remote Tessoran status JSON: failed to parse JSON from Tessoran output. "
       "Error"},
  };
  // As the cases show, the detailed parse note, which ends with stdout, is kept when the text form
  // succeeds or the JSON run itself exited non-zero. The generic lowercase note appears when a
  // zero-exit JSON run is followed by a failed, blank or unrunnable text form.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool text_ran = false;
    auto status = judge_remote_overview_status(c.json_run, [&]() -> Run {
      text_ran = true;
      // Cases that expect no text run still return a failure, so a wrong call would also show up
      // in the note.
      return c.text_run.value_or(Run(fail("unexpected")));
    });
    EXPECT_EQ(text_ran, c.text_run.has_value());
    EXPECT_EQ(status.document.has_value(), c.document);
    EXPECT_EQ(status.summary.has_value(), c.summary);
    EXPECT_EQ(status.note, c.note);
  }
}

// The gateway counts as up when the probe says the runtime runs or when the document's
// gateway.reachable is the boolean true; it then becomes running with the fixed detail. Otherwise
// an installed service becomes degraded and keeps its detail, and a prior degraded stays. A prior
// running becomes stopped, keeping a detail such as "pid 7" but replacing a connected-looking one,
// in any case, with the unavailable text. gateway_reachable follows running in every case.
TEST(OverviewProbeCorrection, ServiceValues) {
  struct Case {
    const char* name;
    GatewayProbe probe;
    std::optional<json> document;
    const char* status_before;
    const char* detail_before;
    const char* status;
    bool running;
    const char* detail;
  };
  const Case cases[] = {
      {"runtime runs",
       {.runtime_running = true},
       std::nullopt,
       "stopped",
       "Gateway unavailable",
       "running",
       true,
       "Gateway connected"},
      {"document reachable",
       {},
       json{{"gateway", {{"reachable", true}}}},
       "stopped",
       "  ",
       "running",
       true,
       "Gateway connected"},
      {"reachable must be the boolean",
       {},
       json{{"gateway", {{"reachable", "true"}}}},
       "stopped",
       "GATEWAY CONNECTED",
       "stopped",
       false,
       "Gateway unavailable"},
      {"installed, stopped",
       {.service_installed = true},
       std::nullopt,
       "stopped",
       "stopped",
       "degraded",
       false,
       "stopped"},
      {"degraded stays",
       {},
       std::nullopt,
       "degraded",
       "Gateway unavailable",
       "degraded",
       false,
       "Gateway unavailable"},
      {"running becomes stopped", {}, std::nullopt, "running", "pid 7", "stopped", false, "pid 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardSnapshot snapshot = empty_dashboard_snapshot(0);
    snapshot.service_status = c.status_before;
    snapshot.service_detail = c.detail_before;
    apply_probe_correction(snapshot, c.probe, c.document);
    EXPECT_EQ(snapshot.service_status, c.status);
    EXPECT_EQ(snapshot.service_running, c.running);
    EXPECT_EQ(snapshot.gateway_reachable, c.running);
    EXPECT_EQ(snapshot.service_detail, c.detail);
  }
}

TEST(OverviewProbeCorrection, ModelAndChannelOnlyWhenRunning) {
  const json document = {
      {"sessions", {{"defaults", {{"model", " "}}}, {"recent", {{{"model", " gpt-x "}}}}}},
      {"channelSummary", {"telegram: ok"}}};
  DashboardSnapshot snapshot = empty_dashboard_snapshot(0);
  // The default model is blank, so the trimmed model of the recent session is used; a passing RPC
  // probe alone counts as running.
  apply_probe_correction(snapshot, GatewayProbe{.rpc_probe_ok = true}, document);
  EXPECT_EQ(snapshot.active_model, "gpt-x");
  EXPECT_EQ(snapshot.active_channel, "telegram");

  DashboardSnapshot stopped = empty_dashboard_snapshot(0);
  // Without a running gateway, model and channel keep their "N/A" placeholders even when the
  // document has them.
  apply_probe_correction(stopped, GatewayProbe{}, document);
  EXPECT_EQ(stopped.active_model, "N/A");
  EXPECT_EQ(stopped.active_channel, "N/A");

  DashboardSnapshot without_document = empty_dashboard_snapshot(0);
  // A running gateway without a document also leaves both at "N/A".
  apply_probe_correction(without_document, GatewayProbe{.runtime_running = true}, std::nullopt);
  EXPECT_EQ(without_document.active_model, "N/A");
  EXPECT_EQ(without_document.active_channel, "N/A");
}

const json kStatusArgs = {"status", "--all", "--usage", "--json"};

// A skill source that answers from the test's table and records how it was asked.
struct ScriptedSkills {
  // The answer to a check without preparation; prepared answers the retry.
  DashboardSkills first = std::vector<DashboardSkillEntry>{};
  DashboardSkills prepared = std::vector<DashboardSkillEntry>{};
  // The prepare flags of the local calls, in call order.
  std::vector<bool> asked;

  OverviewSkillSource source() {
    return {.local =
                [this](bool prepare) {
                  asked.push_back(prepare);
                  return prepare ? prepared : first;
                },
            .remote = [](const records::RemoteTessoranConnectionRequest&) -> DashboardSkills {
              // The local overview must not consult the remote callback; if it did, "not used"
              // would surface in its error.
              return fail("not used");
            }};
  }
};

class dashboard_local_overview : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_release_check_for_testing();
    // Release lookups during the overview go to a loopback address instead of the real API base.
    set_release_api_base_for_testing("https://127.0.0.1:9");
  }
  void TearDown() override { reset_release_check_for_testing(); }

  void failing_node() {
    // Puts a node script into the double's bin directory that prints to stderr and exits 1, making
    // the session-log scan fail; owner_all makes it executable.
    std::ofstream(home.bin_dir() + "/node") << "#!/bin/sh\necho 'scan broke' >&2\nexit 1\n";
    fs::permissions(home.bin_dir() + "/node", fs::perms::owner_all);
  }

  testing::DoubleHome home;
};

TEST_F(dashboard_local_overview, SourceErrorsInTheirOrderAndTheSkillFailureDropped) {
  failing_node();
  home.write_scenario(
      {{"rules",
        {{{"argv", kStatusArgs}, {"json", {{"gateway", {{"reachable", true}}}}}, {"exit", 1}},
         {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}}}});
  // Both skill checks fail, yet the skill failure is left out because other parts failed.
  ScriptedSkills skills{.first = fail("check broke"), .prepared = fail("still broke")};
  auto answer = load_local_dashboard_overview(skills.source());
  ASSERT_TRUE(answer.source_error);
  const std::string& error = *answer.source_error;
  // Local order: the status note, then the scan failure, then the usage.cost failure, which ends
  // with the double's stderr.
  EXPECT_TRUE(
      error.starts_with("local tessoran status exited with 1; parsed available payload | "
                        "failed to summarize Tessoran session logs: node script failed "
                        "(exit code: 1). scan broke | failed to query Tessoran usage.cost "
                        "summary: "))
      << error;
  EXPECT_TRUE(error.ends_with("gateway not reachable")) << error;
  // The failed first check is retried exactly once with preparation.
  EXPECT_EQ(skills.asked, (std::vector<bool>{false, true}));
  EXPECT_EQ(answer.service_status, "running");
}

TEST_F(dashboard_local_overview, UsageCostFailureDroppedWhileTheScanWorks) {
  home.write_scenario(
      {{"rules",
        {{{"argv", kStatusArgs}, {"json", {{"gateway", {{"reachable", true}}}}}},
         {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}}}});
  // The first check fails, the prepared one succeeds: only the retry counts.
  ScriptedSkills skills{.first = fail("check broke"),
                        .prepared = std::vector<DashboardSkillEntry>{{"web", "web", true, false}}};
  auto answer = load_local_dashboard_overview(skills.source());
  // The scan works, so the usage.cost failure is dropped, and the successful retry leaves no skill
  // error.
  EXPECT_EQ(answer.source_error, std::nullopt);
  EXPECT_EQ(answer.skills_installed_count, 1u);
  // usage.cost was asked and failed: its failure is dropped because the scan worked.
  std::size_t usage_cost_calls = 0;
  for (const auto& argv : home.call_argvs()) {
    usage_cost_calls += !argv.empty() && argv.back() == "usage.cost";
  }
  // A failed usage.cost is queried once and not retried.
  EXPECT_EQ(usage_cost_calls, 1u);
}

TEST_F(dashboard_local_overview, SkillFailureIsTheErrorWhenNothingElseFailed) {
  home.write_scenario(
      {{"rules", {{{"argv", kStatusArgs}, {"json", {{"runtimeVersion", "2026.1.5"}}}}}}});
  ScriptedSkills skills{.first = fail("first"), .prepared = fail("skills check failed")};
  auto answer = load_local_dashboard_overview(skills.source());
  // Only the retry's failure text is reported, never the first check's.
  EXPECT_EQ(answer.source_error, "skills check failed");
  EXPECT_EQ(answer.runtime_version, "2026.1.5");
}

TEST_F(dashboard_local_overview, ARefusedReportIsSaidWhileTheTableGivesTheService) {
  home.write_scenario(
      {{"rules",
        {{{"argv", kStatusArgs}, {"stderr", "error: unknown option '--usage'\n"}, {"exit", 1}}}}});
  ScriptedSkills skills{.first = std::vector<DashboardSkillEntry>{}};
  auto answer = load_local_dashboard_overview(skills.source());
  // The local note differs from the remote one: stdout is empty, so it reports empty output and
  // then appends the run's stderr.
  EXPECT_EQ(answer.source_error,
            "failed to parse local Tessoran status JSON: Tessoran command returned empty output. "
            "error: unknown option '--usage'");
  EXPECT_TRUE(answer.alerts.empty());
  // The double's table says the gateway service runs.
  EXPECT_EQ(answer.service_status, "running");
}

TEST(dashboard_local_overview_without_runtime, StoppedWithTheStatusFailureFirst) {
  reset_release_check_for_testing();
  set_release_api_base_for_testing("https://127.0.0.1:9");
  // A home without the runtime CLI, as the suite name says; this suite has no fixture, so the
  // release check is reset by hand at the start and end.
  testing::DoubleHome home(false);
  ScriptedSkills skills;
  auto answer = load_local_dashboard_overview(skills.source());
  EXPECT_EQ(answer.service_status, "stopped");
  ASSERT_TRUE(answer.source_error);
  EXPECT_FALSE(answer.source_error->starts_with("failed to summarize")) << *answer.source_error;
  // An empty successful skill list on the first check means no prepared retry.
  EXPECT_EQ(skills.asked, (std::vector<bool>{false}));
  reset_release_check_for_testing();
}

}  // namespace
}  // namespace studio::dashboard
