/*
 * Finds the today and yesterday dates of the machine the runtime runs on and asks the gateway's
 * usage.cost for each date, either through the local CLI or over an SSH session. Both paths first
 * get date text of the form TODAY=/YESTERDAY=, which is computed in-process, printed by PowerShell
 * on Windows, or printed by the remote shell script. They parse it with
 * parse_today_yesterday_dates and then make two usage.cost calls, each with the same start and end
 * date. Every step returns a Result and the first failure is passed up unchanged, so a failing
 * today query means yesterday is never queried.
 */
#include "dashboard/usage_cost.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/status_query.hpp"
#include "host/host.hpp"
#include "host/local_time.hpp"
#include "host/windows_text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/gateway_output.hpp"
#include "runtime/local_runners.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {

namespace {

// Prints the same two lines as local_dates_text, in the yyyy-MM-dd form, so one parser reads both
// outputs.
constexpr std::string_view kLocalDatesPowerShellScript =
    "$today=Get-Date; $y=$today.AddDays(-1); Write-Output "
    "('TODAY='+$today.ToString('yyyy-MM-dd')); "
    "Write-Output ('YESTERDAY='+$y.ToString('yyyy-MM-dd'))";

// Pads the year to four digits and the month and day to two, matching the script's yyyy-MM-dd and
// the remote date +%F.
std::string iso_date(std::chrono::year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// The gateway envelope is unwrapped before the lookup; an absent count stays absent, which
// DailyUsageCost keeps apart from zero.
std::optional<std::uint64_t> total_tokens_of(const nlohmann::json& reply) {
  return read_json_u64_at(runtime::unwrap_gateway_result(reply), "/totals/totalTokens");
}

// The dates of this machine: computed here, or printed by PowerShell on Windows.
Result<std::string> local_dates_output() {
  const host::Host& h = host::current();
  // Non-Windows hosts format the dates in-process, so no process is started and this branch
  // returns no failure.
  if (h.system_word() != "windows") {
    return local_dates_text(std::chrono::system_clock::now());
  }
  auto run =
      h.run(host::ProcessSpec{.program = "powershell", .args = local_dates_powershell_args()});
  if (!run) {
    return fail("failed to resolve local dates: " + run.error());
  }
  // A nonzero exit is reported with trimmed stderr; when stderr is blank, the message has no colon
  // and no detail.
  if (run->exit_code != 0) {
    std::string error(trim_white_space(utf8_lossy(run->stderr_bytes)));
    return fail(error.empty() ? std::string("failed to resolve local dates")
                              : "failed to resolve local dates: " + error);
  }
  // Stdout is returned unparsed; parse_today_yesterday_dates checks that both lines are there.
  return utf8_lossy(run->stdout_bytes);
}

}  // namespace

Result<TodayYesterdayDates> parse_today_yesterday_dates(std::string_view output) {
  std::string today;
  std::string yesterday;
  for (std::string_view raw : collect_text_lines(output)) {
    std::string_view line = trim_white_space(raw);
    // A line shorter than the 6-character TODAY= prefix cannot match either key.
    if (line.size() < 6) {
      continue;
    }
    if (line.starts_with("TODAY=")) {
      std::string_view value = trim_white_space(line.substr(6));
      if (!value.empty()) {
        // A later non-empty value overwrites an earlier one, while an empty value leaves any
        // earlier value in place.
        today = value;
      }
    } else if (line.size() >= 10 && line.starts_with("YESTERDAY=")) {
      std::string_view value = trim_white_space(line.substr(10));
      if (!value.empty()) {
        yesterday = value;
      }
    }
  }
  // Both keys are required: output with only a TODAY= line fails.
  if (today.empty() || yesterday.empty()) {
    return fail(std::string("failed to resolve host-local today/yesterday dates"));
  }
  return TodayYesterdayDates{std::move(today), std::move(yesterday)};
}

std::string local_dates_text(std::chrono::system_clock::time_point now) {
  std::chrono::year_month_day today = host::local_date(now);
  // Steps back one day through sys_days, so the result is the previous calendar date; for example,
  // the first of a month gives the last day of the month before.
  std::chrono::year_month_day yesterday{std::chrono::sys_days(today) - std::chrono::days(1)};
  return fmt::format("TODAY={}\nYESTERDAY={}\n", iso_date(today), iso_date(yesterday));
}

std::vector<std::string> local_dates_powershell_args() {
  return {"-NoProfile", "-Command", std::string(kLocalDatesPowerShellScript)};
}

nlohmann::json usage_cost_params(std::string_view date) {
  // The same date is sent as both start and end, so each call covers one day.
  return {{"endDate", date}, {"mode", "gateway"}, {"startDate", date}};
}

Result<std::optional<std::uint64_t>> query_local_usage_cost(std::string_view date) {
  // The serialized params go as a single argv element, so they need no shell quoting, unlike the
  // remote command.
  auto params = runtime::serialize_gateway_params(usage_cost_params(date),
                                                  "failed to serialize usage.cost params: ");
  if (!params) {
    return fail(std::move(params.error()));
  }
  auto output = runtime::run_local_tessoran_cli_within(
      {"gateway", "call", "--json", "--params", *params, "usage.cost"}, kDashboardCliLimit);
  if (!output) {
    return fail(std::move(output.error()));
  }
  auto reply = runtime::parse_cli_json_output(*output);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  return total_tokens_of(*reply);
}

Result<std::string> remote_usage_cost_command(std::string_view date) {
  auto params = runtime::serialize_gateway_params(usage_cost_params(date),
                                                  "failed to serialize remote usage.cost params: ");
  if (!params) {
    return fail(std::move(params.error()));
  }
  // The params JSON is single-quoted for the remote shell, and timeout 15 limits how long the
  // remote call may run.
  return "timeout 15 tessoran gateway call --json --params " + ssh::shell_single_quote(*params) +
         " usage.cost";
}

Result<std::optional<std::uint64_t>> query_remote_usage_cost(const ssh::SshSession& session,
                                                             std::string_view date) {
  auto command = remote_usage_cost_command(date);
  if (!command) {
    return fail(std::move(command.error()));
  }
  auto run = ssh::run_remote_command_in_pty(session, *command);
  if (!run) {
    return fail(std::move(run.error()));
  }
  // Both streams are merged, so the failure text and the JSON extraction both see all of the
  // output.
  std::string text = combine_remote_streams(run->stdout_text, run->stderr_text);
  if (run->exit_status != 0) {
    std::string failure =
        fmt::format("remote usage.cost call failed (exit code: {})", run->exit_status);
    if (std::string_view trimmed = trim_white_space(text); !trimmed.empty()) {
      failure += ". ";
      failure += trimmed;
    }
    return fail(std::move(failure));
  }
  auto reply = runtime::parse_cli_json_output(text);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  return total_tokens_of(*reply);
}

Result<DailyUsageCost> query_local_daily_usage_cost() {
  auto output = local_dates_output();
  if (!output) {
    return fail(std::move(output.error()));
  }
  auto dates = parse_today_yesterday_dates(*output);
  if (!dates) {
    return fail(std::move(dates.error()));
  }
  // Today is queried before yesterday; a failure for today returns before yesterday's call.
  auto today = query_local_usage_cost(dates->today);
  if (!today) {
    return fail(std::move(today.error()));
  }
  auto yesterday = query_local_usage_cost(dates->yesterday);
  if (!yesterday) {
    return fail(std::move(yesterday.error()));
  }
  return DailyUsageCost{*today, *yesterday};
}

Result<DailyUsageCost> resolve_remote_dates_and_usage(const ssh::SshSession& session) {
  // The dates come from a plain run, unlike the usage.cost calls that follow, and only its stderr
  // goes into the failure text.
  auto run = ssh::run_remote_command(session, kRemoteDatesScript);
  if (!run) {
    return fail(std::move(run.error()));
  }
  if (run->exit_status != 0) {
    std::string failure =
        fmt::format("failed to resolve remote dates (exit code: {})", run->exit_status);
    if (std::string_view error = trim_white_space(run->stderr_text); !error.empty()) {
      failure += ". ";
      failure += error;
    }
    return fail(std::move(failure));
  }
  auto dates = parse_today_yesterday_dates(run->stdout_text);
  if (!dates) {
    return fail(std::move(dates.error()));
  }
  auto today = query_remote_usage_cost(session, dates->today);
  if (!today) {
    return fail(std::move(today.error()));
  }
  auto yesterday = query_remote_usage_cost(session, dates->yesterday);
  if (!yesterday) {
    return fail(std::move(yesterday.error()));
  }
  return DailyUsageCost{*today, *yesterday};
}

}  // namespace studio::dashboard
