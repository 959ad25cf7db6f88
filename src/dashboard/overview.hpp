#pragma once

// The whole dashboard of one instance in one answer: machine health, the runtime's status, token
// usage, the skill check and the release check, with the failures of the sources joined in a
// fixed order. A remote overview runs its reads together on channels of one session (the dates
// and usage.cost once a read calls for them), and the skill check, which opens a session of its
// own, beside them; the answer is the same whichever read ends first.

#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/remote_gateway_probe.hpp"
#include "dashboard/snapshot.hpp"
#include "dashboard/status_query.hpp"
#include "dashboard/token_usage.hpp"
#include "dashboard/usage_cost.hpp"
#include "records/shared.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {

// Where the overview takes the runtime's skill check from: on this machine (with or without first
// preparing the runtime) and on a remote host (on a session of its own).
struct OverviewSkillSource {
  std::function<DashboardSkills(bool prepare_runtime)> local;
  std::function<DashboardSkills(const records::RemoteTessoranConnectionRequest&)> remote;
};

// The runtime's own skill check, as the program uses it.
OverviewSkillSource runtime_skill_source();

// Never fails: every source's failure goes into `sourceError` or is dropped.
records::DashboardOverviewResponse load_local_dashboard_overview(
    const OverviewSkillSource& skills = runtime_skill_source());

// Fails only with the text of a session that cannot be opened.
Result<records::DashboardOverviewResponse> load_remote_dashboard_overview(
    const records::RemoteTessoranConnectionRequest& connection,
    const OverviewSkillSource& skills = runtime_skill_source());

// --- The pieces, exposed for their tests ---------------------------------------------------------

// Counts for the snapshot from the session-log scan and the usage.cost query (nullopt: not asked):
// usage.cost's today and yesterday when it has them, else the scan's; the total only from the
// scan. Nothing when the scan failed and usage.cost was not asked or failed.
std::optional<TokenUsageTotals> merge_overview_token_counts(
    const Result<TokenUsageTotals>& scan, const std::optional<Result<DailyUsageCost>>& usage);

// What the remote status read gives: the document or the text summary, and the note it adds to
// `sourceError`.
struct RemoteOverviewStatus {
  std::optional<nlohmann::json> document;
  std::optional<StatusTextSummary> summary;
  std::optional<std::string> note;
};

// Judges the JSON report's run; `run_text_form` runs `tessoran status --all` and is called only
// when the report gives no document. Without a document the note always says why, so that the
// alerts the overview carries are shown as unread.
RemoteOverviewStatus judge_remote_overview_status(
    const Result<ssh::RemoteCommandOutput>& json_run,
    const std::function<Result<ssh::RemoteCommandOutput>()>& run_text_form);

// Corrects the snapshot's service values by the gateway probe and, only when the gateway runs,
// fills an "N/A" model and channel from the status document.
void apply_probe_correction(DashboardSnapshot& snapshot, const GatewayProbe& probe,
                            const std::optional<nlohmann::json>& document);

}  // namespace studio::dashboard
