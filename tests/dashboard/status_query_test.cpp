// The runtime status query: the text form's table, the two judgements, and the local query's runs
// against the runtime CLI double (its call log counts the runs).

#include "dashboard/status_query.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;
using studio::testing::DoubleHome;

// Checks how the dashboard reads the runtime's status: the text table parser, the two judgements
// drawn from its fields, and query_local_runtime_status, which runs the JSON form first and falls
// back to the text form. Each fixture has a DoubleHome whose scenario rules match an argv and
// script the CLI double's stdout, stderr, JSON and exit code. Its call log shows which runs the
// query made and in what order. This argv is the JSON form: the first run of every query and what
// the rules and call log compare against.
const std::vector<std::string> kJsonArgs = {"status", "--all", "--usage", "--json"};
// The text form's argv, which the query runs only after the JSON form gives no document.
const std::vector<std::string> kTextArgs = {"status", "--all"};

// Mixes CRLF and LF endings, padded cells, a heading line with no cells, a row with an empty value
// cell, and a health heading followed by a blank line. The parser must therefore trim, skip blank
// lines after the heading and ignore rows without a value.
constexpr const char* kTable =
    "Tessoran status\r\n"
    "\xe2\x94\x82 Version         \xe2\x94\x82 2026.1.5 \xe2\x94\x82\r\n"
    "\xe2\x94\x82 Dashboard       \xe2\x94\x82 http://127.0.0.1:18789/ \xe2\x94\x82\n"
    "Gateway service running (no cells)\n"
    "\xe2\x94\x82 gateway service \xe2\x94\x82 running (pid 4242) \xe2\x94\x82\n"
    "\xe2\x94\x82 Gateway         \xe2\x94\x82 unreachable (missing scope: operator.read) "
    "\xe2\x94\x82\n"
    "\xe2\x94\x82 Lonely \xe2\x94\x82  \xe2\x94\x82\n"
    "  Gateway Health:  \n"
    "   \n"
    "  degraded: auth  \n";

TEST(dashboard_status_query, TextTableRowsAndTheHealthLine) {
  // One pass fills every summary field from the same text; the health value is the first non-blank
  // line after its heading.
  StatusTextSummary summary = parse_status_text_sections(kTable);
  EXPECT_EQ(summary.version, "2026.1.5");
  EXPECT_EQ(summary.dashboard, "http://127.0.0.1:18789/");
  // Whole cells compare: "Gateway" is not the "Gateway service" row.
  EXPECT_EQ(summary.gateway, "unreachable (missing scope: operator.read)");
  EXPECT_EQ(summary.gateway_service, "running (pid 4242)");
  EXPECT_EQ(summary.gateway_health, "degraded: auth");
  // A row whose value cell is blank yields no value at all, not an empty string.
  EXPECT_EQ(parse_status_text_field(kTable, "Lonely"), std::nullopt);

  // A health heading as the last line gives nothing.
  EXPECT_EQ(parse_status_text_sections("x\ngateway health:\n  \n").gateway_health, std::nullopt);
}

TEST(dashboard_status_query, JudgementsTable) {
  struct Case {
    std::optional<std::string> gateway, health, service;
    bool running, reachable;
  };
  // Running follows the service text, matched without regard to case; reachable is never true
  // unless running is. When the service runs, a missing gateway row still counts as reachable.
  // Only an "unreachable" gateway row makes it false, and only if the gateway, health or service
  // text has no "missing scope" note, matched without regard to case.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, false},
      {std::nullopt, std::nullopt, "Running (pid 1)", true, true},
      {"reachable", std::nullopt, "stopped", false, false},
      {"reachable (12ms)", std::nullopt, "running", true, true},
      {"unreachable", std::nullopt, "running", true, false},
      {"Unreachable (missing scope: operator.read)", std::nullopt, "running", true, true},
      {"unreachable", "Missing scope: operator.read", "running", true, true},
      {"unreachable", std::nullopt, "running; missing scope: operator.read", true, true},
      {"unreachable (missing scope: operator.read)", std::nullopt, "stopped", false, false},
  };
  for (const Case& c : cases) {
    // Designated initializers leave every other field empty, so only these three fields feed the
    // judgements.
    StatusTextSummary summary{
        .gateway = c.gateway, .gateway_health = c.health, .gateway_service = c.service};
    // "-" stands for an absent field, so the trace names the failing row.
    SCOPED_TRACE(c.gateway.value_or("-") + " / " + c.service.value_or("-"));
    EXPECT_EQ(probe_says_runtime_running(summary), c.running);
    EXPECT_EQ(is_gateway_reachable_by_probe(summary), c.reachable);
  }
}

// Each test gets a fresh DoubleHome, so the call log starts empty.
class dashboard_local_status_query : public ::testing::Test {
 protected:
  // Counts every invocation of the double, including repeats of the same argv.
  std::size_t runs() const { return home.calls().size(); }
  DoubleHome home;
};

TEST_F(dashboard_local_status_query, DocumentWithAWarningOnStandardError) {
  // Noise on stderr alone neither sets source_error nor triggers the text form, so exactly one run
  // is logged.
  home.write_scenario({{"rules",
                        {{{"argv", kJsonArgs},
                          {"json", {{"runtimeVersion", "1.2.3"}}},
                          {"stderr", "warning: plugin x is slow {sic}\n"}}}}});
  StatusQueryResult result = query_local_runtime_status();
  ASSERT_TRUE(result.status_json);
  EXPECT_EQ(result.status_json->at("runtimeVersion"), "1.2.3");
  EXPECT_FALSE(result.status_text);
  EXPECT_EQ(result.source_error, std::nullopt);
  EXPECT_EQ(home.call_argvs(), std::vector<std::vector<std::string>>{kJsonArgs});
}

TEST_F(dashboard_local_status_query, DocumentOfAFailedRunIsKeptWithANote) {
  // A non-zero exit that still prints a document keeps the document. The text form is not tried,
  // and the exit code only becomes a note.
  home.write_scenario(
      {{"rules", {{{"argv", kJsonArgs}, {"json", {{"runtimeVersion", "1"}}}, {"exit", 1}}}}});
  StatusQueryResult result = query_local_runtime_status();
  ASSERT_TRUE(result.status_json);
  EXPECT_FALSE(result.status_text);
  EXPECT_EQ(result.source_error, "local tessoran status exited with 1; parsed available payload");
  EXPECT_EQ(runs(), 1u);
}

TEST_F(dashboard_local_status_query, EmptyJsonRunFallsBackToTheTextFormSilently) {
  // An empty JSON run is not reported. The text run that follows has no rule, so the double's
  // default table supplies the version and service values.
  home.write_scenario({{"rules", {{{"argv", kJsonArgs}, {"stdout", ""}}}}});
  StatusQueryResult result = query_local_runtime_status();
  EXPECT_FALSE(result.status_json);
  ASSERT_TRUE(result.status_text);
  EXPECT_EQ(result.status_text->version, "0.0.0-double");
  EXPECT_EQ(result.status_text->gateway_service, "running (pid 4242)");
  EXPECT_EQ(result.source_error, std::nullopt);
  // The JSON run comes first and the text run second.
  EXPECT_EQ(home.call_argvs(), (std::vector<std::vector<std::string>>{kJsonArgs, kTextArgs}));
}

TEST_F(dashboard_local_status_query, BothFormsFailingAreReportedAndTheTextFormIsTriedOnceMore) {
  // The text rule holds for one run only ("times": 1), so the first text run fails and the retry
  // gets the double's default answer. The colour escape codes around "garbage" do not appear in
  // the reported message.
  home.write_scenario({{"rules",
                        {{{"argv", kJsonArgs}, {"stdout", "\x1b[31mgarbage\x1b[0m\n"}},
                         {{"argv", kTextArgs}, {"times", 1}, {"stderr", "boom\n"}, {"exit", 1}}}}});
  StatusQueryResult result = query_local_runtime_status();
  EXPECT_FALSE(result.status_json);
  // The third run worked: its summary is kept, the reported failures stay.
  ASSERT_TRUE(result.status_text);
  EXPECT_EQ(result.status_text->version, "0.0.0-double");
  EXPECT_EQ(result.source_error,
            "failed to parse local Tessoran status JSON: failed to parse JSON from Tessoran "
            "output. garbage | tessoran status --all failed (exit code: 1). boom");
  // The three runs are the JSON form, the failing text form, and the retried text form.
  EXPECT_EQ(runs(), 3u);
}

TEST(dashboard_status_query_without_cli, NoCliGivesTheJsonAttemptAndOneTextFailure) {
  // Built from false, this home gives the query no CLI to find, as the expected locate message
  // shows.
  DoubleHome home(false);
  // A binary at either shared install path would be found by the search and change the outcome, so
  // the test skips.
  for (const char* shared : {"/usr/local/bin/tessoran", "/opt/homebrew/bin/tessoran"}) {
    if (std::filesystem::exists(shared)) {
      GTEST_SKIP() << shared << " is installed on this machine";
    }
  }
  StatusQueryResult result = query_local_runtime_status();
  EXPECT_FALSE(result.status_json);
  EXPECT_FALSE(result.status_text);
  const std::string locate =
      "failed to locate local tessoran binary. The packaged app may not inherit your shell PATH; "
      "please ensure Tessoran is installed in a standard location such as /opt/homebrew/bin or "
      "/usr/local/bin.";
  // The locate failure is reported once for the JSON attempt and once for the text attempt, joined
  // by " | ", with no third run.
  EXPECT_EQ(result.source_error, locate + " | " + locate);
}

}  // namespace
}  // namespace studio::dashboard
