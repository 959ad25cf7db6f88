/*
 * Gathers today's, yesterday's and total token counts for a local or remote instance from up to
 * three sources in turn: the status report, a scan of session logs, and the gateway's usage.cost
 * summary. Counts from an earlier source are kept, and later sources only fill fields still absent
 * through merge_token_counts. usage.cost is asked only when every field is still absent. A failing
 * source adds a prefixed message to the source error without stopping the others.
 */
#include "dashboard/token_stats.hpp"

#include "common/clock.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/session_log_scan.hpp"
#include "dashboard/snapshot.hpp"
#include "dashboard/status_query.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

namespace {

// A present count of zero still counts as found, so it stops the usage.cost query.
bool has_any(const TokenUsageTotals& counts) {
  return counts.today || counts.yesterday || counts.total;
}

// The gateway answers, by the status document or else by the text form's summary.
bool gateway_reachable(const StatusQueryResult& status) {
  if (status.status_json) {
    const nlohmann::json* reachable = find_json_at(*status.status_json, "/gateway/reachable");
    if (reachable != nullptr && reachable->is_boolean() && reachable->get<bool>()) {
      return true;
    }
    // A reachable value of false does not end the test, because a running service in the same
    // document still counts.
    if (is_service_running_in_status(*status.status_json)) {
      return true;
    }
  }
  // The text summary exists only when no JSON document was had, so it decides only in that case.
  return status.status_text && is_gateway_reachable_by_probe(*status.status_text);
}

records::DashboardTokenStatsResponse answer_of(std::uint64_t now_ms, const TokenUsageTotals& counts,
                                               std::optional<std::string> source_error) {
  return records::DashboardTokenStatsResponse{.tokens_today = counts.today,
                                              .tokens_yesterday = counts.yesterday,
                                              .tokens_total = counts.total,
                                              .last_updated_ms = now_ms,
                                              .source_error = std::move(source_error)};
}

}  // namespace

TokenUsageTotals status_token_counts(const nlohmann::json& document) {
  TokenUsageTotals usage = extract_status_token_usage(document);
  TokenUsageTotals sessions = extract_session_usage_totals(document);
  // The session list has no lifetime figure, so the total comes from the usage section alone.
  return TokenUsageTotals{.today = usage.today ? usage.today : sessions.today,
                          .yesterday = usage.yesterday ? usage.yesterday : sessions.yesterday,
                          .total = usage.total};
}

TokenUsageTotals merge_token_counts(const TokenUsageTotals& first, const TokenUsageTotals& second) {
  // Example: first {today 0, yesterday absent} and second {today 9, yesterday 4} give {today 0,
  // yesterday 4}, because a present zero is not replaced.
  return TokenUsageTotals{.today = first.today ? first.today : second.today,
                          .yesterday = first.yesterday ? first.yesterday : second.yesterday,
                          .total = first.total ? first.total : second.total};
}

records::DashboardTokenStatsResponse load_local_token_stats() {
  std::uint64_t now_ms = unix_millis_now();
  StatusQueryResult status = query_local_runtime_status();
  std::optional<std::string> source_error = std::move(status.source_error);
  TokenUsageTotals counts;
  if (status.status_json) {
    counts = status_token_counts(*status.status_json);
  }
  // The scan runs even when the status report gave every count. Its values only fill gaps.
  auto scan = scan_local_session_logs();
  if (scan) {
    counts = merge_token_counts(counts, *scan);
  } else {
    append_source_error(source_error, "failed to summarize Tessoran session logs: " + scan.error());
  }
  if (!has_any(counts) && gateway_reachable(status)) {
    auto cost = query_local_daily_usage_cost();
    if (cost) {
      // usage.cost gives no total, so the total stays absent on this path.
      counts.today = cost->today;
      counts.yesterday = cost->yesterday;
    } else {
      append_source_error(source_error,
                          "failed to query Tessoran usage.cost summary: " + cost.error());
    }
  }
  return answer_of(now_ms, counts, std::move(source_error));
}

Result<records::DashboardTokenStatsResponse> load_remote_token_stats(
    const records::RemoteTessoranConnectionRequest& connection) {
  std::uint64_t now_ms = unix_millis_now();
  // This one session carries the status query, the log scan and the usage.cost request in turn.
  auto session = ssh::open_ssh_session(connection, ssh::kSshStatsTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  std::optional<std::string> source_error;
  TokenUsageTotals counts;
  auto status = query_remote_runtime_status(*session);
  if (status) {
    // The exit note is appended first, so the error reads in the order the steps ran.
    if (status->exit_note) {
      append_source_error(source_error, std::move(*status->exit_note));
    }
    counts = status_token_counts(status->document);
  } else {
    append_source_error(source_error,
                        "failed to load remote Tessoran usage status snapshot: " + status.error());
  }
  auto scan = scan_remote_session_logs(*session);
  if (scan) {
    counts = merge_token_counts(counts, *scan);
  } else {
    append_source_error(source_error,
                        "failed to summarize remote Tessoran session logs: " + scan.error());
  }
  if (!has_any(counts)) {
    auto cost = resolve_remote_dates_and_usage(*session);
    if (cost) {
      counts.today = cost->today;
      counts.yesterday = cost->yesterday;
    } else {
      append_source_error(source_error,
                          "failed to query remote Tessoran usage.cost summary: " + cost.error());
    }
  }
  return answer_of(now_ms, counts, std::move(source_error));
}

}  // namespace studio::dashboard
