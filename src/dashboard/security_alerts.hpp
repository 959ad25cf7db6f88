#pragma once

// The findings of the runtime's security audit, as the dashboard and the security tab show them,
// and the two commands' work that reads them on this machine or on a remote host.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "records/shared.hpp"

namespace studio::dashboard {

// One item per element of the findings array, in order. An element's id is its trimmed
// `checkId`, else "alert-{position}"; title, detail and remediation are trimmed (a remediation is
// appended as " Recommendation: {text}"), with "Security finding" and "Please inspect the
// security details in Tessoran." when blank; the tone comes from the untrimmed `severity`
// (warn/warning: "warning", error/critical: "danger", anything else: "neutral"); every item
// carries the audit time.
std::vector<records::SecurityAlertItem> collect_security_alerts(
    const nlohmann::json& findings, std::optional<std::uint64_t> audit_time);

// Whether the runtime's automatic repair addresses the finding (texts trimmed and compared in
// ASCII lower case): an id beginning "fs." or holding "logging.redact", a title or detail holding
// "logging.redactsensitive", or a detail holding both `grouppolicy="open"` and "allowlist".
bool is_security_finding_auto_fixable(std::string_view id, std::string_view title,
                                      std::string_view detail);

// The alerts of a status document: its "/securityAudit/findings" when that is an array, each
// stamped with "/securityAudit/ts"; none otherwise.
std::vector<records::SecurityAlertItem> alerts_of_status_document(const nlohmann::json& document);

// This machine's alerts; the status query's failures go into `sourceError`. Never fails.
records::DashboardSecurityAlertsResponse load_local_security_alerts();

// A remote host's alerts over one session of the statistics time-out. Fails only when the
// session cannot be opened; a failed status query answers no alerts and its text.
Result<records::DashboardSecurityAlertsResponse> load_remote_security_alerts(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::dashboard
