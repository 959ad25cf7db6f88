#pragma once

// The work of the two token statistics commands: today's, yesterday's and the total token counts
// of an instance, each taken from the first source that has it.

#include <optional>

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/token_usage.hpp"
#include "dashboard/usage_cost.hpp"
#include "records/shared.hpp"

namespace studio::dashboard {

// The counts of a status document: its usage section first, then (today and yesterday) its
// session list.
TokenUsageTotals status_token_counts(const nlohmann::json& document);

// Each field from `first` when present, else from `second`.
TokenUsageTotals merge_token_counts(const TokenUsageTotals& first, const TokenUsageTotals& second);

// This machine: the status query, then the session-log scan (always), then, only when no count
// was found and the gateway is reachable, the gateway's usage.cost. Never fails; the failures go
// into `sourceError` in that order.
records::DashboardTokenStatsResponse load_local_token_stats();

// A remote host over one session of the statistics time-out: the status query, the scan, and,
// when no count was found, usage.cost without a reachability test. Fails only when the session
// cannot be opened.
Result<records::DashboardTokenStatsResponse> load_remote_token_stats(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::dashboard
