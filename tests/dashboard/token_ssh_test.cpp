// The remote token statistics against the test OpenSSH server: the session-log scan runs on the
// host over a tree written into the "cli" test user's home, and the CLI double there answers from
// a scenario in that home.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "dashboard/session_log_scan.hpp"
#include "dashboard/token_stats.hpp"
#include "dashboard/usage_cost.hpp"
#include "remote_double.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;

// Exercises load_remote_token_stats and its parts over a real SSH login from DashboardDoubleTest.
// Files are put into the test user's home, scenario() scripts the CLI double there, and
// call_argvs() reads back what the double ran. Counts come from the remote session-log scan and
// the status document, and usage.cost is asked only when nothing was counted. The failure of each
// source is joined into source_error in a fixed order.
constexpr std::int64_t kDayMs = 86'400'000;

// Wall-clock milliseconds since the epoch on this machine, used to stamp the log lines the host
// then scans.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class token_remote : public testing::DashboardDoubleTest {
 protected:
  // A session log giving today 12, yesterday 7 and total 90.
  void session_log() {
    std::string text;
    // The line from three days back counts only toward the total: 12 + 7 + 71 = 90.
    for (auto [tokens, ms] :
         {std::pair{12, now_ms()}, {7, now_ms() - kDayMs}, {71, now_ms() - 3 * kDayMs}}) {
      text +=
          json({{"message", {{"role", "assistant"}, {"usage", {{"total", tokens}}}}}, {"ts", ms}})
              .dump() +
          "\n";
    }
    // The "~" path lands in the login user's home, where the scan looks for session logs.
    put("~/.tessoran/agents/main/sessions/s.jsonl", text);
  }

  std::vector<json> usage_cost_argvs() {
    std::vector<json> argvs;
    for (json& argv : call_argvs()) {
      // A usage.cost call is recognised by its last argv element.
      if (argv.back() == "usage.cost") {
        argvs.push_back(std::move(argv));
      }
    }
    return argvs;
  }
};

TEST_F(token_remote, CountsOfTheLogsInTheUsersHome) {
  session_log();
  auto answer = load_remote_token_stats(login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->tokens_today, 12u);
  EXPECT_EQ(answer->tokens_yesterday, 7u);
  EXPECT_EQ(answer->tokens_total, 90u);
  EXPECT_EQ(answer->source_error, std::nullopt);
  EXPECT_TRUE(usage_cost_argvs().empty());
}

TEST_F(token_remote, NothingCountedAsksUsageCostWithTheHostsDates) {
  // The status document reports the gateway as unreachable, yet with nothing counted usage.cost is
  // still called. The single method rule answers both the today and the yesterday call with 9, and
  // the total stays absent.
  scenario(
      {{{"argv", {"status", "--all", "--usage", "--json"}},
        {"json", {{"gateway", {{"reachable", false}}}}}},
       {{"method", "usage.cost"}, {"json", {{"result", {{"totals", {{"totalTokens", 9}}}}}}}}});
  auto answer = load_remote_token_stats(login);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->tokens_today, 9u);
  EXPECT_EQ(answer->tokens_yesterday, 9u);
  EXPECT_EQ(answer->tokens_total, std::nullopt);
  EXPECT_EQ(answer->source_error, std::nullopt);

  // The expected dates come from the host's own date script, so the calls must carry the host's
  // dates rather than this machine's.
  auto dates = parse_today_yesterday_dates(run_remote(login, std::string(kRemoteDatesScript)));
  ASSERT_TRUE(dates) << dates.error();
  // The params object holds endDate, mode and startDate in that key order, with the same date as
  // start and end.
  auto argv_of = [](const std::string& date) {
    return json(
        {"gateway", "call", "--json", "--params",
         "{\"endDate\":\"" + date + "\",\"mode\":\"gateway\",\"startDate\":\"" + date + "\"}",
         "usage.cost"});
  };
  EXPECT_EQ(usage_cost_argvs(),
            (std::vector<json>{argv_of(dates->today), argv_of(dates->yesterday)}));
}

TEST_F(token_remote, SourceErrorsInTheirOrder) {
  session_log();
  // Removing all permissions makes the scan fail with EACCES, while the status run prints nothing.
  run_remote(login, "chmod 000 ~/.tessoran/agents/main/sessions/s.jsonl");
  scenario({{{"argv", {"status", "--all", "--usage", "--json"}}, {"stdout", ""}},
            {{"method", "usage.cost"}, {"stderr", "gateway not reachable\n"}, {"exit", 1}}});
  auto answer = load_remote_token_stats(login);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->source_error);
  const std::string& error = *answer->source_error;
  // The sources are reported in order: status snapshot, session scan, usage.cost. Only the start
  // and end of the text are fixed here.
  EXPECT_TRUE(error.starts_with(
      "failed to load remote Tessoran usage status snapshot: failed to parse remote Tessoran "
      "status JSON: Tessoran command returned empty output | failed to summarize remote Tessoran "
      "session logs: remote session log token scan failed (exit code: 1). Error: EACCES"))
      << error;
  EXPECT_TRUE(error.ends_with(
      " | failed to query remote Tessoran usage.cost summary: remote usage.cost call failed (exit "
      "code: 1). gateway not reachable"))
      << error;
  // The failing today call is the only usage.cost call; yesterday is not asked.
  EXPECT_EQ(usage_cost_argvs().size(), 1u);
}

TEST_F(token_remote, TheScanOverTheCallersSession) {
  session_log();
  auto session = open(login);
  // The scan can also run over a session the caller opened itself.
  auto counts = scan_remote_session_logs(session);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (TokenUsageTotals{12, 7, 90}));
}

TEST_F(token_remote, AWrongPasswordGivesTheSessionText) {
  auto wrong = testing::password_login(sshd, sshd.cli);
  wrong.password = "wrong";
  auto session = ssh::open_ssh_session(wrong, ssh::kSshStatsTimeout);
  ASSERT_FALSE(session);
  // A failed login makes the loader return exactly the text open_ssh_session gives for the same
  // login and timeout.
  auto answer = load_remote_token_stats(wrong);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), session.error());
}

// Slow: the host's `timeout` ends a usage.cost call that hangs after 15 seconds.
TEST_F(token_remote, SlowHangingUsageCostEndsAfterFifteenSeconds) {
  scenario({{{"method", "usage.cost"}, {"stdout", ""}, {"hang", true}}});
  auto session = open(login);
  auto count = query_remote_usage_cost(session, "2026-01-02");
  ASSERT_FALSE(count);
  // 124 is the exit code the `timeout` command gives when it ends a command.
  EXPECT_EQ(count.error(), "remote usage.cost call failed (exit code: 124)");
}

}  // namespace
}  // namespace studio::dashboard
