// Building the dashboard snapshot from status documents, the text-summary merge and the skills.

#include "dashboard/snapshot.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace studio::dashboard {
namespace {

using nlohmann::json;

// Fixes the snapshot clock at 1000 and the three usage figures at 1, 2 and 3; the tests check cpu
// as 1 and disk as 3.
DashboardSnapshot build(const std::optional<json>& document,
                        std::optional<std::string> error = std::nullopt,
                        DashboardSkills skills = std::vector<DashboardSkillEntry>{},
                        std::optional<TokenUsageTotals> fallback = std::nullopt) {
  return build_dashboard_snapshot(1000, 1, 2, 3, document, std::move(error), std::move(skills),
                                  fallback);
}

// A reachable gateway means running. An installed service that is unreachable is degraded, with
// its short runtime text as the detail. A running service whose only error is a missing scope is
// degraded, still running but unreachable. Any other error means stopped. Reachable counts only
// when it is a JSON boolean. The model comes from the sessions default or from a trimmed agent
// model.
TEST(dashboard_snapshot, StateFromTheDocumentTable) {
  const json session_model = {{"defaults", {{"model", "openai/gpt-5"}}}};
  struct Case {
    const char* name;
    json document;
    const char* status;
    bool running, reachable;
    const char* detail;
    const char* model;
  };
  const Case cases[] = {
      {"reachable without texts",
       {{"gateway", {{"reachable", true}}}, {"sessions", session_model}},
       "running",
       true,
       true,
       "Gateway connected",
       "openai/gpt-5"},
      {"installed but stopped",
       {{"gateway", {{"reachable", false}}},
        {"gatewayService", {{"installed", true}, {"runtimeShort", "stopped"}}},
        {"sessions", session_model}},
       "degraded",
       false,
       false,
       "stopped",
       "N/A"},
      {"running with only the scope missing",
       {{"gateway", {{"reachable", false}, {"error", "missing scope: operator.read"}}},
        {"gatewayService", {{"runtimeShort", "running (pid 1)"}}},
        {"agents", {{"agents", {{{"model", " m "}}}}}}},
       "degraded",
       true,
       false,
       "missing scope: operator.read",
       "m"},
      {"running with another error",
       {{"gateway", {{"reachable", false}, {"error", "connect refused"}}},
        {"gatewayService", {{"runtimeShort", "running (pid 1)"}}}},
       "stopped",
       false,
       false,
       "connect refused",
       "N/A"},
      {"a blank error is no scope text",
       {{"gateway", {{"reachable", false}, {"error", " "}, {"url", "ws://x"}}},
        {"gatewayService", {{"runtimeShort", "running"}}}},
       "stopped",
       false,
       false,
       "running",
       "N/A"},
      {"reachable as a string counts as false",
       {{"gateway", {{"reachable", "true"}}}},
       "stopped",
       false,
       false,
       "Gateway unavailable",
       "N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardSnapshot s = build(c.document);
    EXPECT_EQ(s.service_status, c.status);
    EXPECT_EQ(s.service_running, c.running);
    EXPECT_EQ(s.gateway_reachable, c.reachable);
    EXPECT_EQ(s.service_detail, c.detail);
    EXPECT_EQ(s.active_model, c.model);
  }
}

// The latency "12.4 ms" reads as 12 and the version is trimmed. The channel is the name before the
// colon in the first summary entry that is not a heading, blank or non-text. The document's
// todayTokens of 5 wins over the fallback's 1, yesterday falls back to 2, and a total missing from
// both stays null.
TEST(dashboard_snapshot, ValuesOfADocument) {
  json document = {
      {"gateway", {{"reachable", true}, {"connectLatencyMs", "12.4 ms"}}},
      {"runtimeVersion", " 2026.1.5 "},
      {"channelSummary", {"- Channels", " ", 4, "telegram: configured", "slack"}},
      {"usage", {{"todayTokens", 5}}},
      {"securityAudit",
       {{"ts", "1700000000000"}, {"findings", {{{"checkId", "fs.x"}, {"severity", "warn"}}}}}}};
  DashboardSnapshot s = build(document, "earlier", std::vector<DashboardSkillEntry>{},
                              TokenUsageTotals{.today = 1, .yesterday = 2, .total = std::nullopt});
  EXPECT_EQ(s.runtime_version, "2026.1.5");
  EXPECT_EQ(s.latency_ms, 12u);
  EXPECT_EQ(s.active_channel, "telegram");
  EXPECT_EQ(s.tokens_today, 5u);
  EXPECT_EQ(s.tokens_yesterday, 2u);
  EXPECT_EQ(s.tokens_total, std::nullopt);
  ASSERT_EQ(s.alerts.size(), 1u);
  EXPECT_EQ(s.alerts[0].timestamp_ms, 1700000000000u);
  EXPECT_EQ(s.source_error, "earlier");
  EXPECT_EQ(s.cpu_usage, 1);
  EXPECT_EQ(s.disk_usage, 3);
  EXPECT_EQ(s.last_updated_ms, 1000u);

  // A summary with only blanks and non-text entries, or a plain string rather than a list, gives
  // N/A.
  EXPECT_EQ(read_active_channel({{"channelSummary", {" ", 4}}}), "N/A");
  EXPECT_EQ(read_active_channel({{"channelSummary", " telegram"}}), "N/A");
}

// Without a document every field takes its default, and the token figures come only from the
// fallback, with yesterday left empty.
TEST(dashboard_snapshot, WithoutADocumentEveryDefault) {
  DashboardSnapshot s = build(std::nullopt, std::nullopt, std::vector<DashboardSkillEntry>{},
                              TokenUsageTotals{.today = 1, .yesterday = {}, .total = 3});
  EXPECT_EQ(s.service_status, "stopped");
  EXPECT_EQ(s.service_detail, "Gateway unavailable");
  EXPECT_EQ(s.runtime_version, "N/A");
  EXPECT_EQ(s.active_model, "N/A");
  EXPECT_EQ(s.active_channel, "N/A");
  EXPECT_EQ(s.latency_ms, std::nullopt);
  EXPECT_EQ(s.tokens_today, 1u);
  EXPECT_EQ(s.tokens_total, 3u);
  EXPECT_EQ(s.latest_runtime_version, std::nullopt);
}

TEST(dashboard_snapshot, SkillsReadyAndSortedByLowerCaseName) {
  // "off" is marked by the fourth field and "no" lacks the third, so 5 of the 7 skills are listed
  // as installed.
  std::vector<DashboardSkillEntry> skills = {
      {"id-b", "beta", true, false},  {"id-A", "Alpha", true, false},
      {"id-off", "off", true, true},  {"id-no", "no", false, false},
      {"id-B2", "Beta", true, false}, {"id-e", "\xc3\x89clair", true, false},
      {"id-z", "zeta", true, false},
  };
  DashboardSnapshot s = build(std::nullopt, std::nullopt, skills);
  EXPECT_EQ(s.skills_total_count, 7u);
  EXPECT_EQ(s.skills_installed_count, 5u);
  std::vector<std::string> ids;
  for (const auto& item : s.installed_skills) {
    ids.push_back(item.id);
    // Every listed skill gets version N/A, READ as its only permission, and the snapshot time as
    // its last activity.
    EXPECT_EQ(item.version, "N/A");
    EXPECT_EQ(item.permissions, std::vector<std::string>{"READ"});
    EXPECT_EQ(item.last_active_ms, 1000u);
  }
  // Equal keys keep their order; "é" sorts by its bytes, after every ASCII letter.
  EXPECT_EQ(ids, (std::vector<std::string>{"id-A", "id-b", "id-B2", "id-z", "id-e"}));
}

// A failed skills check supplies the source error only when the status gave none, and it leaves
// the skill counts at 0.
TEST(dashboard_snapshot, AFailedSkillsCheckOnlyFillsAnEmptySourceError) {
  EXPECT_EQ(build(std::nullopt, std::nullopt, fail(std::string("skills broke"))).source_error,
            "skills broke");
  DashboardSnapshot s = build(std::nullopt, "status broke", fail(std::string("skills broke")));
  EXPECT_EQ(s.source_error, "status broke");
  EXPECT_EQ(s.skills_total_count, 0u);
}

// On a stopped snapshot, a summary whose gateway service runs makes it running and reachable, with
// the dashboard address as the detail. A gateway text or an unhealthy health line makes it
// degraded and becomes the detail instead. A health text that trims to "OK" stays running.
TEST(dashboard_snapshot, TextSummaryMerge) {
  StatusTextSummary running{.version = "2026.1.5",
                            .dashboard = "http://127.0.0.1:18789/",
                            .gateway = std::nullopt,
                            .gateway_health = std::nullopt,
                            .gateway_service = "running (pid 4242)"};
  DashboardSnapshot s = build(std::nullopt);
  apply_gateway_probe_to_snapshot(s, running);
  EXPECT_EQ(s.runtime_version, "2026.1.5");
  EXPECT_EQ(s.service_status, "running");
  EXPECT_TRUE(s.service_running);
  EXPECT_TRUE(s.gateway_reachable);
  EXPECT_EQ(s.service_detail, "http://127.0.0.1:18789/");

  StatusTextSummary unreachable = running;
  unreachable.gateway = "Unreachable (timeout)";
  s = build(std::nullopt);
  apply_gateway_probe_to_snapshot(s, unreachable);
  EXPECT_EQ(s.service_status, "degraded");
  EXPECT_FALSE(s.service_running);
  EXPECT_EQ(s.service_detail, "Unreachable (timeout)");

  StatusTextSummary unhealthy = running;
  unhealthy.gateway_health = "auth failing";
  s = build(std::nullopt);
  apply_gateway_probe_to_snapshot(s, unhealthy);
  EXPECT_EQ(s.service_status, "degraded");
  EXPECT_EQ(s.service_detail, "auth failing");

  StatusTextSummary healthy = running;
  healthy.gateway_health = " OK ";
  s = build(std::nullopt);
  apply_gateway_probe_to_snapshot(s, healthy);
  EXPECT_EQ(s.service_status, "running");

  // A snapshot that is not "stopped" keeps its state; its version stays when it has one.
  s = build(json{{"gateway", {{"reachable", false}}},
                 {"gatewayService", {{"installed", true}}},
                 {"runtimeVersion", "1.0"}});
  apply_gateway_probe_to_snapshot(s, running);
  EXPECT_EQ(s.service_status, "degraded");
  EXPECT_EQ(s.runtime_version, "1.0");

  // A summary whose service does not run changes only the version.
  StatusTextSummary stopped{.version = "3.0", .gateway_service = "stopped"};
  s = build(std::nullopt);
  apply_gateway_probe_to_snapshot(s, stopped);
  EXPECT_EQ(s.runtime_version, "3.0");
  EXPECT_EQ(s.service_status, "stopped");
  EXPECT_EQ(s.service_detail, "Gateway unavailable");
}

// The projection keeps these ten fields in this order, with lastUpdatedMs taken from the build's
// clock of 1000 and the source error passed through.
TEST(dashboard_snapshot, ProjectionKeepsTheTenServiceFields) {
  DashboardSnapshot s = build(
      json{{"gateway", {{"reachable", true}, {"connectLatencyMs", 3}}}, {"runtimeVersion", "1.2"}},
      "e");
  s.latest_runtime_version = "1.3";
  s.update_available = true;
  EXPECT_EQ(
      records::write(service_status_from_snapshot(s)),
      R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"Gateway connected","gatewayReachable":true,"runtimeVersion":"1.2","latestRuntimeVersion":"1.3","updateAvailable":true,"latencyMs":3,"lastUpdatedMs":1000,"sourceError":"e"})");
}

}  // namespace
}  // namespace studio::dashboard
