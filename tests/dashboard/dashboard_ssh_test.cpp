// The remote dashboard work against the test OpenSSH server (see remote_double.hpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dashboard/security_alerts.hpp"
#include "dashboard/security_repair.hpp"
#include "dashboard/service_status.hpp"
#include "remote_double.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;
using ::testing::StartsWith;

// Drives the remote service-status, security-alert and security-repair loaders through a real SSH
// login against the runtime double, whose scenario rules match an argv (or a gateway method) and
// answer with stdout, a JSON document, stderr and an exit code. Each test installs its rules with
// scenario(), calls a loader with the fixture's login, and checks both the returned record and,
// through call_argvs(), which commands ran and in what order. The two argv constants are the exact
// command lines the loaders send, so a rule only fires when the argv matches them element for
// element.
const json kStatusArgs = {"status", "--all", "--usage", "--json"};
const json kGatewayStatusArgs = {"gateway", "status"};

using dashboard_remote = testing::DashboardDoubleTest;

// The probe reports a running runtime with a passing RPC probe, so the record is running and
// reachable. The version comes from the probe's last line even though the document's
// runtimeVersion is "N/A". The latency text "7 ms" becomes the integer 7.
TEST_F(dashboard_remote, ServiceStatusFromARunningProbe) {
  scenario({{{"argv", kGatewayStatusArgs},
             {"stdout",
              "Service: systemd (enabled)\nRuntime: running (pid 4242)\nRPC probe: ok\n"
              "Tessoran v2026.1.5 (abc)\n"}},
            {{"argv", kStatusArgs},
             {"json", {{"runtimeVersion", "N/A"}, {"gateway", {{"connectLatencyMs", "7 ms"}}}}}}});
  auto answer = load_remote_service_status(login);
  ASSERT_TRUE(answer) << answer.error();
  // The whole record is compared in its serialized form, so key order and null fields are part of
  // the check; lastUpdatedMs is spliced in from the answer because it is a clock reading.
  EXPECT_EQ(
      records::write(*answer),
      R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"Gateway connected","gatewayReachable":true,"runtimeVersion":"2026.1.5","latestRuntimeVersion":null,"updateAvailable":false,"latencyMs":7,"lastUpdatedMs":)" +
          std::to_string(answer->last_updated_ms) + R"(,"sourceError":null})");
  // The gateway probe runs before the status JSON, and each runs once.
  EXPECT_EQ(call_argvs(), (std::vector<json>{kGatewayStatusArgs, kStatusArgs}));
}

// An enabled service whose runtime is stopped is "degraded", not "stopped". The status run exits 1
// but still yields a document, so its trimmed version is used and the exit is recorded as a note
// instead of failing the load. The document has no gateway latency, so latency_ms stays empty.
TEST_F(dashboard_remote, ServiceStatusOfAnInstalledStoppedGateway) {
  scenario(
      {{{"argv", kGatewayStatusArgs}, {"stdout", "Service: systemd (enabled)\nRuntime: stopped\n"}},
       {{"argv", kStatusArgs}, {"json", {{"runtimeVersion", " 2026.2.0 "}}}, {"exit", 1}}});
  auto answer = load_remote_service_status(login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->service_status, "degraded");
  EXPECT_FALSE(answer->service_running);
  EXPECT_FALSE(answer->gateway_reachable);
  EXPECT_EQ(answer->service_detail, "stopped");
  EXPECT_EQ(answer->runtime_version, "2026.2.0");
  EXPECT_EQ(answer->latency_ms, std::nullopt);
  EXPECT_EQ(answer->source_error, "remote tessoran status exited with 1; parsed available payload");
}

// A service that is not installed and a status run with no JSON still give a record. It is
// "stopped" with the placeholder detail and version, and source_error chains the parse failure
// with the run's stdout appended.
TEST_F(dashboard_remote, ServiceStatusWithAnUnreadableStatusReport) {
  scenario({{{"argv", kGatewayStatusArgs}, {"stdout", "Service: not installed\n"}},
            {{"argv", kStatusArgs}, {"stdout", "Error: config broken\n"}, {"exit", 1}}});
  auto answer = load_remote_service_status(login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->service_status, "stopped");
  EXPECT_EQ(answer->service_detail, "Gateway unavailable");
  EXPECT_EQ(answer->runtime_version, "N/A");
  EXPECT_EQ(answer->source_error,
            "remote status JSON unavailable for version/latency: failed to parse remote Tessoran "
            "status JSON: failed to parse JSON from Tessoran output. Error: config broken");
}

// An empty stdout with a non-zero exit from the probe is the one case here that fails the whole
// load, and the status JSON is then never requested.
TEST_F(dashboard_remote, ASilentFailingProbeFailsTheCommand) {
  scenario({{{"argv", kGatewayStatusArgs}, {"stdout", ""}, {"exit", 1}}});
  auto answer = load_remote_service_status(login);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to probe remote gateway status (exit code: 1)");
  EXPECT_EQ(call_argvs(), (std::vector<json>{kGatewayStatusArgs}));
}

// The session is opened directly first, only to capture its error text. All three loaders must
// return exactly that text, so each one fails at session open and neither wraps nor rewrites the
// message.
TEST_F(dashboard_remote, AWrongPasswordGivesTheSessionTextAndNoRecord) {
  auto wrong = login;
  wrong.password = "wrong";
  auto session = ssh::open_ssh_session(wrong, ssh::kSshTimeout);
  ASSERT_FALSE(session);
  auto status = load_remote_service_status(wrong);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), session.error());
  auto alerts = load_remote_security_alerts(wrong);
  ASSERT_FALSE(alerts);
  EXPECT_EQ(alerts.error(), session.error());
  auto repair = repair_security_config(wrong);
  ASSERT_FALSE(repair);
  EXPECT_EQ(repair.error(), session.error());
}

// Exit 3 with a readable document still yields alerts, with the exit recorded as a note. The audit
// ts of 5 is carried into timestamp_ms unchanged, and the fs.perm check is flagged as
// auto-fixable.
TEST_F(dashboard_remote, AlertsOfTheRemoteStatusReport) {
  scenario({{{"argv", kStatusArgs},
             {"json",
              {{"securityAudit",
                {{"ts", 5}, {"findings", {{{"checkId", "fs.perm"}, {"severity", "warn"}}}}}}}},
             {"exit", 3}}});
  auto answer = load_remote_security_alerts(login);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->alerts.size(), 1u);
  EXPECT_EQ(answer->alerts[0].id, "fs.perm");
  EXPECT_TRUE(answer->alerts[0].auto_fix_supported);
  EXPECT_EQ(answer->alerts[0].timestamp_ms, 5u);
  EXPECT_EQ(answer->source_error, "remote tessoran status exited with 3; parsed available payload");

  // A log line's small array is not the report.
  scenario({{{"argv", kStatusArgs},
             {"stdout", "Loaded plugins: []\n"},
             {"json",
              {{"securityAudit",
                {{"findings", {{{"checkId", "gateway.open"}, {"severity", "critical"}}}}}}}}}});
  // A critical finding maps to the "danger" tone, and a clean exit leaves source_error empty.
  answer = load_remote_security_alerts(login);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->alerts.size(), 1u);
  EXPECT_EQ(answer->alerts[0].tone, "danger");
  EXPECT_EQ(answer->source_error, std::nullopt);

  // Empty stdout still gives a successful answer, with no alerts and the parse failure as
  // source_error. The alerts loader degrades where the service probe would fail outright.
  scenario({{{"argv", kStatusArgs}, {"stdout", ""}}});
  answer = load_remote_security_alerts(login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->alerts.empty());
  EXPECT_EQ(answer->source_error,
            "failed to parse remote Tessoran status JSON: Tessoran command returned empty output");
}

// The repair first tries the deep audit with --fix and falls back to the plain audit only when the
// deep run fails.
TEST_F(dashboard_remote, RepairExitCodes) {
  const json deep = {"security", "audit", "--deep", "--fix", "--json"};
  const json plain = {"security", "audit", "--fix", "--json"};
  scenario({{{"argv", deep}, {"stdout", "{\"summary\":{}}\n"}}});
  auto repaired = repair_security_config(login);
  ASSERT_TRUE(repaired) << repaired.error();
  // A successful deep run returns the fixed message and keeps its stdout verbatim, trailing
  // newline included.
  EXPECT_EQ(
      records::write(*repaired),
      R"({"success":true,"message":"Remote security repair applied.","output":"{\"summary\":{}}\n"})");

  // The deep audit refused: the shell's fallback runs; a blank output answers null.
  run_remote(login, "rm -f ~/.tessoran-double/calls.jsonl");
  scenario({{{"argv", deep}, {"stderr", "error: unknown option '--deep'\n"}, {"exit", 2}},
            {{"argv", plain}, {"stdout", "  \n"}}});
  repaired = repair_security_config(login);
  ASSERT_TRUE(repaired) << repaired.error();
  // Output that is only whitespace is reported as no output at all.
  EXPECT_EQ(repaired->output, std::nullopt);
  EXPECT_EQ(call_argvs(), (std::vector<json>{deep, plain}));

  scenario({{{"argv", deep}, {"stderr", "error: unknown option '--deep'\n"}, {"exit", 2}},
            {{"argv", plain}, {"stderr", "config locked\n"}, {"exit", 3}}});
  repaired = repair_security_config(login);
  ASSERT_FALSE(repaired);
  // When both runs fail, the error takes the exit code of the last (plain) run and joins the
  // stderr of both runs in run order.
  EXPECT_EQ(repaired.error(),
            "failed to run remote Tessoran security repair (exit code: 3). error: unknown option "
            "'--deep'\nconfig locked");
}

}  // namespace
}  // namespace studio::dashboard
