// Security findings as alerts, the auto-fix rule, and this machine's alerts from the CLI double.

#include "dashboard/security_alerts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;

TEST(dashboard_security_alerts, FindingsMapping) {
  // Every entry becomes one alert, even a plain string, so six findings give six alerts. Ids,
  // titles and severities are trimmed. An id that is missing or not a string falls back to
  // "alert-" plus the entry's position.
  const json findings = json::array({
      {{"checkId", "  FS.config.perms "},
       {"title", " World-readable config "},
       {"severity", "WARN"}},
      "a plain string",
      {{"title", "   "},
       {"detail", "Open groups."},
       {"remediation", "Set grouppolicy=\"open\" only with an allowlist."},
       {"severity", " error"}},
      {{"checkId", 5}, {"remediation", "  "}, {"severity", "Critical"}},
      {{"checkId", "x"}, {"severity", 3}},
      {{"checkId", "y"}, {"severity", "high"}},
  });
  auto alerts = collect_security_alerts(findings, 1700000000000);
  ASSERT_EQ(alerts.size(), 6u);
  // A blank or missing title becomes "Security finding". A missing detail becomes the fixed advice
  // text, and "WARN" maps to tone "warning" in any case.
  EXPECT_EQ(
      records::write(alerts[0]),
      R"({"id":"FS.config.perms","title":"World-readable config","detail":"Please inspect the security details in Tessoran.","tone":"warning","autoFixSupported":true,"timestampMs":1700000000000})");
  EXPECT_EQ(
      records::write(alerts[1]),
      R"({"id":"alert-1","title":"Security finding","detail":"Please inspect the security details in Tessoran.","tone":"neutral","autoFixSupported":false,"timestampMs":1700000000000})");
  // A detail and a remediation are joined as "<detail> Recommendation: <remediation>". The
  // groupPolicy-with-allowlist wording makes this alert auto-fixable.
  EXPECT_EQ(alerts[2].id, "alert-2");
  EXPECT_EQ(alerts[2].title, "Security finding");
  EXPECT_EQ(alerts[2].detail,
            "Open groups. Recommendation: Set grouppolicy=\"open\" only with an allowlist.");
  EXPECT_TRUE(alerts[2].auto_fix_supported);
  // Only some severity words change the tone: " error", "high" and the number 3 all stay
  // "neutral", while "Critical" gives "danger".
  EXPECT_EQ(alerts[2].tone, "neutral");
  EXPECT_EQ(alerts[3].id, "alert-3");
  EXPECT_EQ(alerts[3].detail, "Please inspect the security details in Tessoran.");
  EXPECT_EQ(alerts[3].tone, "danger");
  EXPECT_EQ(alerts[4].tone, "neutral");
  EXPECT_EQ(alerts[5].tone, "neutral");

  EXPECT_EQ(collect_security_alerts(findings, std::nullopt)[0].timestamp_ms, std::nullopt);
  EXPECT_TRUE(collect_security_alerts(json::array(), 1).empty());
}

TEST(dashboard_security_alerts, AutoFixTable) {
  struct Case {
    const char* id;
    const char* title;
    const char* detail;
    bool fixable;
  };
  // An id starting "fs." after trimming is fixable, but a fallback id with "fs.perms" only in the
  // title is not, so that rule reads the id alone. logging.redactSensitive matches in title or
  // detail in any case. groupPolicy="open" is fixable only when an allowlist is also mentioned.
  const Case cases[] = {
      {" fs.perms", "", "", true},
      {"config.logging.redact.off", "", "", true},
      {"x", "Set logging.redactSensitive", "", true},
      {"x", "", "LOGGING.REDACTSENSITIVE is off", true},
      {"x", "", "groupPolicy=\"open\" without an AllowList", true},
      {"x", "", "groupPolicy=\"open\"", false},
      {"alert-0", "fs.perms", "", false},
      {"gateway.bind", "Gateway", "listens on 0.0.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_security_finding_auto_fixable(c.id, c.title, c.detail), c.fixable);
  }
}

TEST(dashboard_security_alerts, LocalAlertsFromTheStatusDocument) {
  studio::testing::DoubleHome home;
  // The double answers only this exact argument list. The report's "ts" of 42 is expected as every
  // alert's timestamp_ms.
  home.write_scenario(
      {{"rules",
        {{{"argv", {"status", "--all", "--usage", "--json"}},
          {"json",
           {{"securityAudit",
             {{"ts", 42}, {"findings", {{{"checkId", "fs.a"}}, {{"checkId", "b"}}}}}}}}}}}});
  auto answer = load_local_security_alerts();
  ASSERT_EQ(answer.alerts.size(), 2u);
  EXPECT_EQ(answer.alerts[0].id, "fs.a");
  EXPECT_EQ(answer.alerts[1].timestamp_ms, 42u);
  EXPECT_EQ(answer.source_error, std::nullopt);
  EXPECT_GT(answer.last_updated_ms, 0u);

  // The command exits 2 but still prints a payload, so the payload is parsed. Its findings are not
  // an array, so no alerts result, and the exit code is kept as the source error.
  home.write_scenario({{"rules",
                        {{{"argv", {"status", "--all", "--usage", "--json"}},
                          {"json", {{"securityAudit", {{"findings", "none"}}}}},
                          {"exit", 2}}}}});
  answer = load_local_security_alerts();
  EXPECT_TRUE(answer.alerts.empty());
  EXPECT_EQ(answer.source_error, "local tessoran status exited with 2; parsed available payload");
}

// Alerts that could not be read must not look like an all-clear: the failure of the JSON report
// stays in the answer even when the text form told the service state.
TEST(dashboard_security_alerts, AReportThatWasNotReadIsNoAllClear) {
  const json json_args = {"status", "--all", "--usage", "--json"};
  const json text_args = {"status", "--all"};
  // Refusing the JSON form writes only stderr and exits 1, so the empty output and the stderr line
  // both appear in the error text.
  const json refused = {
      {"argv", json_args}, {"stderr", "error: unknown option '--usage'\n"}, {"exit", 1}};
  const json critical = {
      {"securityAudit", {{"findings", {{{"checkId", "gateway.open"}, {"severity", "critical"}}}}}}};
  const std::string refused_text =
      "failed to parse local Tessoran status JSON: Tessoran command returned empty output. "
      "error: unknown option '--usage'";
  struct Case {
    const char* name;
    json rules;
    std::size_t alerts;
    std::optional<std::string> source_error;
  };
  // When the table command also fails, its failure is appended after a bar and the JSON failure is
  // not repeated. The last case expects a "[]" in an earlier log line on stdout not to be taken as
  // the report.
  const Case cases[] = {
      {"JSON refused, the table answers", {refused}, 0, refused_text},
      {"JSON and table both refused: said once",
       {refused, {{"argv", text_args}, {"stderr", "boom\n"}, {"exit", 1}}},
       0,
       refused_text + " | tessoran status --all failed (exit code: 1). boom"},
      {"a report with a finding", {{{"argv", json_args}, {"json", critical}}}, 1, std::nullopt},
      {"a report with none",
       {{{"argv", json_args}, {"json", {{"securityAudit", {{"findings", json::array()}}}}}}},
       0,
       std::nullopt},
      {"a log line holding [] before the report",
       {{{"argv", json_args}, {"stdout", "Loaded plugins: []\n"}, {"json", critical}}},
       1,
       std::nullopt},
  };
  // One home is reused, and each case replaces the whole scenario before loading, so no rule
  // carries over between cases.
  studio::testing::DoubleHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.write_scenario({{"rules", c.rules}});
    auto answer = load_local_security_alerts();
    EXPECT_EQ(answer.alerts.size(), c.alerts);
    EXPECT_EQ(answer.source_error, c.source_error);
  }
}

}  // namespace
}  // namespace studio::dashboard
