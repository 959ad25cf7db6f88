// The daily usage cost: the date output parser, this machine's dates (calendar yesterday), the
// remote date script run here, and the usage.cost calls against the CLI double's call log.

#include "dashboard/usage_cost.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::testing::DoubleHome;

// Tests the daily usage.cost path. parse_today_yesterday_dates reads TODAY= and YESTERDAY= lines,
// and local_dates_text prints this machine's calendar dates in that form. The PowerShell arguments
// and the remote usage.cost command text are checked as built, and the remote date script is run
// here by bash. query_local_daily_usage_cost asks the CLI double for today and then yesterday. The
// fixture takes its dates from local_dates_text, so its rules and expected argvs use the same
// dates the query sends.
TEST(token_usage_cost, DateOutputTable) {
  struct Case {
    const char* output;
    std::optional<TodayYesterdayDates> dates;
  };
  // Banner lines and CRLF endings are tolerated, and values are trimmed. A later non-empty TODAY
  // replaces an earlier one, while an empty one is skipped. An empty or missing YESTERDAY fails,
  // and every failure gives the same message.
  const Case cases[] = {
      {"Welcome banner\r\nTODAY=2026-01-02\r\nYESTERDAY=2026-01-01\r\n",
       TodayYesterdayDates{"2026-01-02", "2026-01-01"}},
      {"TODAY=\nYESTERDAY=2026-01-01\n", std::nullopt},
      {"TODAY=a\nTODAY= b \nTODAY=\nYESTERDAY=y\n", TodayYesterdayDates{"b", "y"}},
      {"  TODAY=x  \nYESTERDAY=\n", std::nullopt},
      {"TODAY=x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto dates = parse_today_yesterday_dates(c.output);
    if (c.dates) {
      ASSERT_TRUE(dates) << dates.error();
      EXPECT_EQ(*dates, *c.dates);
    } else {
      ASSERT_FALSE(dates);
      EXPECT_EQ(dates.error(), "failed to resolve host-local today/yesterday dates");
    }
  }
}

TEST(token_usage_cost, LocalYesterdayIsTheCalendarDayBefore) {
  studio::testing::ScopedEnv env;
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  // Builds a time point from milliseconds since the epoch.
  auto at = [](std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  env.set("TZ", "America/New_York");
  // Just after the spring change the instant 24 hours back is two dates back.
  EXPECT_EQ(local_dates_text(at(1773030600000)), "TODAY=2026-03-09\nYESTERDAY=2026-03-08\n");
  // Just after the autumn change it is still today.
  EXPECT_EQ(local_dates_text(at(1793593800000)), "TODAY=2026-11-01\nYESTERDAY=2026-10-31\n");
  env.set("TZ", "UTC");
  // Yesterday crosses into the previous year.
  EXPECT_EQ(local_dates_text(at(1767225600000)), "TODAY=2026-01-01\nYESTERDAY=2025-12-31\n");
  // A leap day, with yesterday on February 28.
  EXPECT_EQ(local_dates_text(at(1709164800000)), "TODAY=2024-02-29\nYESTERDAY=2024-02-28\n");
}

TEST(token_usage_cost, CommandTexts) {
  // PowerShell prints both lines itself, deriving yesterday with AddDays(-1).
  EXPECT_EQ(local_dates_powershell_args(),
            (std::vector<std::string>{"-NoProfile", "-Command",
                                      "$today=Get-Date; $y=$today.AddDays(-1); Write-Output "
                                      "('TODAY='+$today.ToString('yyyy-MM-dd')); Write-Output "
                                      "('YESTERDAY='+$y.ToString('yyyy-MM-dd'))"}));
  // The remote command is capped by `timeout 15`, with the params single-quoted for the remote
  // shell and the date used as both start and end.
  auto command = remote_usage_cost_command("2026-01-02");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(*command,
            "timeout 15 tessoran gateway call --json --params "
            "'{\"endDate\":\"2026-01-02\",\"mode\":\"gateway\",\"startDate\":\"2026-01-02\"}' "
            "usage.cost");
}

// The remote date script, run here by bash: with GNU date, and with a `date` that cannot go back
// a day, where python3 answers.
TEST(token_usage_cost, RemoteDateScriptPrintsBothLines) {
  DoubleHome home(false);
  // Runs the script under the given PATH with TZ pinned to UTC. EXPECT is used rather than ASSERT
  // because the lambda returns a value.
  auto run = [&](const std::string& path) {
    host::ProcessSpec spec{.program = "/bin/bash", .args = {"-c", std::string(kRemoteDatesScript)}};
    spec.env = {{"PATH", path}, {"TZ", "UTC"}};
    auto output = host::native().run(spec);
    EXPECT_TRUE(output) << (output ? "" : output.error());
    EXPECT_EQ(output->exit_code, 0u) << output->stderr_bytes;
    return parse_today_yesterday_dates(output->stdout_bytes);
  };
  studio::testing::ScopedEnv env;
  env.set("TZ", "UTC");
  // Both sides read the clock at nearly the same moment under UTC.
  auto expected = parse_today_yesterday_dates(local_dates_text(std::chrono::system_clock::now()));
  ASSERT_TRUE(expected);

  auto gnu = run("/usr/bin:/bin");
  ASSERT_TRUE(gnu) << gnu.error();
  EXPECT_EQ(*gnu, *expected);

  // This date fails whenever it is given -d and otherwise passes through to /bin/date. Placed
  // first in PATH, it forces the script onto its other route.
  std::ofstream(home.bin_dir() + "/date")
      << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -d ] && exit 1; done\nexec /bin/date \"$@\"\n";
  fs::permissions(home.bin_dir() + "/date", fs::perms::owner_all);
  auto fallback = run(home.bin_dir() + ":/usr/bin:/bin");
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(*fallback, *expected);
}

class token_local_usage_cost : public ::testing::Test {
 protected:
  // Dates are computed once per test so the rules and argvs agree with the query's own dates.
  void SetUp() override {
    auto dates = parse_today_yesterday_dates(local_dates_text(std::chrono::system_clock::now()));
    ASSERT_TRUE(dates);
    today = dates->today;
    yesterday = dates->yesterday;
  }
  std::vector<std::string> argv_of(const std::string& date) const {
    return {"gateway",
            "call",
            "--json",
            "--params",
            "{\"endDate\":\"" + date + "\",\"mode\":\"gateway\",\"startDate\":\"" + date + "\"}",
            "usage.cost"};
  }
  json rule(const std::string& date, json answer) const {
    // The rule matches usage.cost by startDate; update() then merges in the answer's keys.
    json r = {{"method", "usage.cost"}, {"params", {{"startDate", date}}}};
    r.update(answer);
    return r;
  }

  DoubleHome home;
  std::string today;
  std::string yesterday;
};

TEST_F(token_local_usage_cost, TodayThenYesterdayWithAndWithoutResult) {
  // Today's answer wraps its totals in result, while yesterday's is bare with a string count; both
  // are read.
  home.write_scenario({{"rules",
                        {rule(today, {{"json", {{"result", {{"totals", {{"totalTokens", 7}}}}}}}}),
                         rule(yesterday, {{"json", {{"totals", {{"totalTokens", "3"}}}}}})}}});
  auto cost = query_local_daily_usage_cost();
  ASSERT_TRUE(cost) << cost.error();
  EXPECT_EQ(*cost, (DailyUsageCost{7, 3}));
  EXPECT_EQ(home.call_argvs(),
            (std::vector<std::vector<std::string>>{argv_of(today), argv_of(yesterday)}));

  // Today's answer has no totals, so today is absent. Yesterday has no rule and falls to the
  // double's default.
  home.write_scenario({{"rules", {rule(today, {{"json", {{"result", {{"ok", true}}}}}})}}});
  cost = query_local_daily_usage_cost();
  ASSERT_TRUE(cost) << cost.error();
  EXPECT_EQ(cost->today, std::nullopt);
  EXPECT_EQ(cost->yesterday, 0u);  // the double's own answer
}

TEST_F(token_local_usage_cost, AFailingTodayCallMakesNoYesterdayCall) {
  // The today call's failure ends the query with the full command line quoted, so only one call is
  // logged.
  home.write_scenario(
      {{"rules", {rule(today, {{"stderr", "gateway not reachable\n"}, {"exit", 1}})}}});
  auto cost = query_local_daily_usage_cost();
  ASSERT_FALSE(cost);
  EXPECT_EQ(cost.error(), "tessoran gateway call --json --params {\"endDate\":\"" + today +
                              "\",\"mode\":\"gateway\",\"startDate\":\"" + today +
                              "\"} usage.cost failed (exit code: 1). gateway not reachable");
  EXPECT_EQ(home.calls().size(), 1u);
}

}  // namespace
}  // namespace studio::dashboard
