// The local token statistics: the field merge of the status document, the session-log scan and
// usage.cost, the reachability test before usage.cost, and the order of `sourceError`, from rules
// of the runtime CLI double and session-log trees in its home.

#include "dashboard/token_stats.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "runtime/local_runners.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::testing::DoubleHome;

const json kStatusArgs = {"status", "--all", "--usage", "--json"};
constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class token_local_stats : public ::testing::Test {
 protected:
  // A session log giving the scan today 12, yesterday 7 and total 90 (TZ pinned to UTC).
  void write_session_log() {
    env.set("TZ", "UTC");
    // The scan reads logs from this folder under the double's home.
    const std::string dir = home.home() + "/.tessoran/agents/main/sessions";
    fs::create_directories(dir);
    std::ofstream log(dir + "/s.jsonl");
    auto line = [&](int tokens, std::int64_t ms) {
      log << json(
                 {{"message", {{"role", "assistant"}, {"usage", {{"total", tokens}}}}}, {"ts", ms}})
                 .dump()
          << "\n";
    };
    line(12, now_ms());
    line(7, now_ms() - kDayMs);
    // The line from three days back adds only to the total: 12 + 7 + 71 = 90.
    line(71, now_ms() - 3 * kDayMs);
  }

  void failing_node() {
    // Put in the double's bin folder, this node prints "scan broke" and exits 1, so the scan fails
    // with that text.
    std::ofstream(home.bin_dir() + "/node") << "#!/bin/sh\necho 'scan broke' >&2\nexit 1\n";
    // Owner execute permission lets the shell run the script.
    fs::permissions(home.bin_dir() + "/node", fs::perms::owner_all);
  }

  std::size_t usage_cost_calls() const {
    std::size_t count = 0;
    for (const auto& argv : home.call_argvs()) {
      // The empty check keeps back() away from an empty argv.
      count += !argv.empty() && argv.back() == "usage.cost";
    }
    return count;
  }

  DoubleHome home;
  studio::testing::ScopedEnv env;
};

TEST_F(token_local_stats, StatusCountsWinFieldByFieldOverTheScan) {
  write_session_log();
  // The document gives only today (10). The scan still fills yesterday (7) and total (90), and
  // because something was counted usage.cost is never asked.
  home.write_scenario(
      {{"rules", {{{"argv", kStatusArgs}, {"json", {{"usage", {{"todayTokens", 10}}}}}}}}});
  auto answer = load_local_token_stats();
  EXPECT_EQ(answer.tokens_today, 10u);
  EXPECT_EQ(answer.tokens_yesterday, 7u);
  EXPECT_EQ(answer.tokens_total, 90u);
  EXPECT_EQ(answer.source_error, std::nullopt);
  EXPECT_EQ(usage_cost_calls(), 0u);
}

TEST_F(token_local_stats, SessionsOfYesterdayWithAFailingScan) {
  failing_node();
  // The recent session updated a day ago gives yesterday 5. The failing scan leaves today and
  // total absent and adds its error. One counted field is enough to skip usage.cost.
  home.write_scenario({{"rules",
                        {{{"argv", kStatusArgs},
                          {"json",
                           {{"gateway", {{"reachable", true}}},
                            {"sessions",
                             {{"recent",
                               {{{"sessionId", "s"},
                                 {"totalTokens", 5},
                                 {"updatedAt", now_ms() - kDayMs}}}}}}}}}}}});
  auto answer = load_local_token_stats();
  EXPECT_EQ(answer.tokens_today, std::nullopt);
  EXPECT_EQ(answer.tokens_yesterday, 5u);
  EXPECT_EQ(answer.tokens_total, std::nullopt);
  EXPECT_EQ(answer.source_error,
            "failed to summarize Tessoran session logs: node script failed (exit code: 1). scan "
            "broke");
  EXPECT_EQ(usage_cost_calls(), 0u);
}

TEST_F(token_local_stats, NothingCountedAndReachableAsksUsageCost) {
  // With no log folder and no status rule nothing is counted and no scan error arises. The single
  // method rule then answers both the today and the yesterday call with 4.
  home.write_scenario(
      {{"rules",
        {{{"method", "usage.cost"}, {"json", {{"result", {{"totals", {{"totalTokens", 4}}}}}}}}}}});
  auto answer = load_local_token_stats();
  EXPECT_EQ(answer.tokens_today, 4u);
  EXPECT_EQ(answer.tokens_yesterday, 4u);
  EXPECT_EQ(answer.tokens_total, std::nullopt);
  EXPECT_EQ(answer.source_error, std::nullopt);
  EXPECT_EQ(usage_cost_calls(), 2u);
}

TEST_F(token_local_stats, AStoppedGatewayIsNotAskedForUsageCost) {
  // Stopping the gateway through the double makes its status say so, and usage.cost is skipped
  // without any error.
  ASSERT_TRUE(runtime::run_local_tessoran_cli({"gateway", "stop"}));
  auto answer = load_local_token_stats();
  EXPECT_EQ(answer.tokens_today, std::nullopt);
  EXPECT_EQ(answer.tokens_total, std::nullopt);
  EXPECT_EQ(answer.source_error, std::nullopt);
  EXPECT_EQ(usage_cost_calls(), 0u);
}

TEST_F(token_local_stats, TextFormDecidesReachabilityWithoutADocument) {
  failing_node();
  // The empty JSON run falls back to the text form, whose running service with an unreachable
  // gateway rules out usage.cost. The empty run itself adds nothing to source_error.
  home.write_scenario({{"rules",
                        {{{"argv", kStatusArgs}, {"stdout", ""}},
                         {{"argv", {"status", "--all"}},
                          {"stdout",
                           "\xe2\x94\x82 Gateway service \xe2\x94\x82 running \xe2\x94\x82\n"
                           "\xe2\x94\x82 Gateway \xe2\x94\x82 unreachable \xe2\x94\x82\n"}}}}});
  auto answer = load_local_token_stats();
  EXPECT_EQ(answer.tokens_today, std::nullopt);
  EXPECT_EQ(answer.source_error,
            "failed to summarize Tessoran session logs: node script failed (exit code: 1). scan "
            "broke");
  EXPECT_EQ(usage_cost_calls(), 0u);
}

TEST_F(token_local_stats, SourceErrorsInTheirOrder) {
  failing_node();
  // The document's running service allows usage.cost, and all three sources fail. The today call's
  // failure stops the yesterday call, so only one is logged.
  home.write_scenario(
      {{"rules",
        {{{"argv", kStatusArgs},
          {"json", {{"gatewayService", {{"runtimeShort", "running (pid 1)"}}}}},
          {"exit", 1}},
         {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}}}});
  auto answer = load_local_token_stats();
  ASSERT_TRUE(answer.source_error);
  const std::string& error = *answer.source_error;
  // The part between start and end carries the params with today's date, so only the ends are
  // compared.
  EXPECT_TRUE(error.starts_with(
      "local tessoran status exited with 1; parsed available payload | failed to summarize "
      "Tessoran session logs: node script failed (exit code: 1). scan broke | failed to query "
      "Tessoran usage.cost summary: tessoran gateway call --json --params "))
      << error;
  EXPECT_TRUE(error.ends_with(" usage.cost failed (exit code: 1). gateway not reachable")) << error;
  EXPECT_EQ(usage_cost_calls(), 1u);
}

TEST_F(token_local_stats, TheCommandAnswersTheRecord) {
  write_session_log();
  // The command answers the same stats as a camelCase record with a null sourceError and a
  // positive lastUpdatedMs.
  auto answer = studio::testing::call(commands::application_dispatcher(),
                                      "load_tessoran_dashboard_token_stats");
  ASSERT_TRUE(answer.ok) << answer.json;
  json record = json::parse(answer.json);
  EXPECT_EQ(record["tokensToday"], 12);
  EXPECT_EQ(record["tokensYesterday"], 7);
  EXPECT_EQ(record["tokensTotal"], 90);
  EXPECT_EQ(record["sourceError"], nullptr);
  EXPECT_GT(record["lastUpdatedMs"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace studio::dashboard
