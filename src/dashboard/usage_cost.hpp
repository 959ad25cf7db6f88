#pragma once

// The gateway's "usage.cost" for today and yesterday, the dates being those of the machine the
// runtime runs on: this machine's local dates, or what `date` prints on a remote host.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

struct TodayYesterdayDates {
  std::string today;
  std::string yesterday;
  friend bool operator==(const TodayYesterdayDates&, const TodayYesterdayDates&) = default;
};

// Absent: the gateway's answer held no total.
struct DailyUsageCost {
  std::optional<std::uint64_t> today;
  std::optional<std::uint64_t> yesterday;
  friend bool operator==(const DailyUsageCost&, const DailyUsageCost&) = default;
};

// The "TODAY=" and "YESTERDAY=" lines of a date query's output (lines trimmed, those shorter
// than 6 characters ignored, a later non-empty value replacing an earlier one). Fails with
// "failed to resolve host-local today/yesterday dates" unless both are found.
Result<TodayYesterdayDates> parse_today_yesterday_dates(std::string_view output);

// The date lines of this machine at `now`: its local date and the calendar day before it (not
// the instant 24 hours back, which a daylight-saving change moves to another date).
std::string local_dates_text(std::chrono::system_clock::time_point now);

// The PowerShell arguments that print the same lines on Windows.
std::vector<std::string> local_dates_powershell_args();

// The remote shell text that prints the date lines: `date +%F`, and for yesterday `date -d
// yesterday +%F`, or python3 where that `date` cannot.
inline constexpr std::string_view kRemoteDatesScript =
    "today=$(date +%F)\n"
    "yesterday=$(date -d yesterday +%F 2>/dev/null) || yesterday=$(python3 - <<'TESSORAN_DATES'\n"
    "import datetime\n"
    "print((datetime.date.today() - datetime.timedelta(days=1)).strftime('%Y-%m-%d'))\n"
    "TESSORAN_DATES\n"
    ")\n"
    "printf 'TODAY=%s\\nYESTERDAY=%s\\n' \"$today\" \"$yesterday\"\n";

// {"endDate":d,"mode":"gateway","startDate":d}
nlohmann::json usage_cost_params(std::string_view date);

// gateway call --json --params <params> usage.cost through the local CLI (bounded by the
// dashboard's CLI limit); the count at "/totals/totalTokens" of the reply's result. Fails with
// the run's text or the JSON extraction's.
Result<std::optional<std::uint64_t>> query_local_usage_cost(std::string_view date);

// The remote command: timeout 15 tessoran gateway call --json --params '<params>' usage.cost
Result<std::string> remote_usage_cost_command(std::string_view date);

// The same on the caller's session, in a pseudo-terminal. Fails with the run's text, "remote
// usage.cost call failed (exit code: {status})[. {output}]" or the JSON extraction's text.
Result<std::optional<std::uint64_t>> query_remote_usage_cost(const ssh::SshSession& session,
                                                             std::string_view date);

// This machine's dates, then usage.cost for today and for yesterday; the first failure ends it.
Result<DailyUsageCost> query_local_daily_usage_cost();

// The remote host's dates (a plain run), then usage.cost for today and for yesterday on the same
// session; the first failure ends it.
Result<DailyUsageCost> resolve_remote_dates_and_usage(const ssh::SshSession& session);

}  // namespace studio::dashboard
