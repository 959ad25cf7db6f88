/*
 * Turns the security audit findings of a runtime status document into alert items, and loads them
 * from this machine's or a remote host's status query. Both loaders stamp the answer with the
 * current time before querying and go through alerts_of_status_document. That function finds the
 * array and the audit time and hands them to collect_security_alerts. Each item's auto-fix flag is
 * decided from its final texts. The helpers accept any JSON shape and fall back to defaults
 * instead of reading a value of the wrong type.
 */
#include "dashboard/security_alerts.hpp"

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/status_query.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

namespace {

// The member's text, trimmed, when the finding is an object holding a string there.
std::string trimmed_member(const nlohmann::json& finding, const char* name) {
  if (!finding.is_object()) {
    return {};
  }
  auto member = finding.find(name);
  if (member == finding.end() || !member->is_string()) {
    return {};
  }
  // The type check above lets get_ref read the string in place before trimming.
  return std::string(trim_white_space(member->get_ref<const std::string&>()));
}

std::string tone_of(const nlohmann::json& finding) {
  // An absent or non-string severity counts as "info", which falls through to "neutral". Matching
  // is exact after lower-casing, so "Warning" gives "warning" but " warn" gives "neutral".
  std::string severity = "info";
  if (finding.is_object()) {
    auto member = finding.find("severity");
    if (member != finding.end() && member->is_string()) {
      severity = member->get<std::string>();
    }
  }
  severity = ascii_lower(severity);
  if (severity == "warn" || severity == "warning") {
    return "warning";
  }
  if (severity == "error" || severity == "critical") {
    return "danger";
  }
  return "neutral";
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::vector<records::SecurityAlertItem> collect_security_alerts(
    const nlohmann::json& findings, std::optional<std::uint64_t> audit_time) {
  std::vector<records::SecurityAlertItem> alerts;
  if (!findings.is_array()) {
    return alerts;
  }
  // The position counts every element, including non-objects, so a fallback id matches the
  // element's index: a third element without checkId becomes "alert-2".
  std::size_t position = 0;
  for (const auto& finding : findings) {
    records::SecurityAlertItem item;
    item.id = trimmed_member(finding, "checkId");
    if (item.id.empty()) {
      item.id = fmt::format("alert-{}", position);
    }
    item.title = trimmed_member(finding, "title");
    if (item.title.empty()) {
      item.title = "Security finding";
    }
    item.detail = trimmed_member(finding, "detail");
    if (item.detail.empty()) {
      item.detail = "Please inspect the security details in Tessoran.";
    }
    std::string remediation = trimmed_member(finding, "remediation");
    if (!remediation.empty()) {
      item.detail += " Recommendation: ";
      item.detail += remediation;
    }
    // The test runs on the detail with its remediation appended, so a remediation mentioning
    // "logging.redactSensitive" makes the item fixable.
    item.auto_fix_supported = is_security_finding_auto_fixable(item.id, item.title, item.detail);
    item.tone = tone_of(finding);
    item.timestamp_ms = audit_time;
    alerts.push_back(std::move(item));
    ++position;
  }
  return alerts;
}

bool is_security_finding_auto_fixable(std::string_view id, std::string_view title,
                                      std::string_view detail) {
  // The checks are plain substring tests after lower-casing. For example, the id
  // "fs.permissions.world" qualifies, and so does a detail holding both `groupPolicy="open"` and
  // "allowlist".
  std::string i = ascii_lower(trim_white_space(id));
  std::string t = ascii_lower(trim_white_space(title));
  std::string d = ascii_lower(trim_white_space(detail));
  return i.starts_with("fs.") || contains(i, "logging.redact") ||
         contains(t, "logging.redactsensitive") || contains(d, "logging.redactsensitive") ||
         (contains(d, "grouppolicy=\"open\"") && contains(d, "allowlist"));
}

std::vector<records::SecurityAlertItem> alerts_of_status_document(const nlohmann::json& document) {
  const nlohmann::json* findings = find_json_at(document, "/securityAudit/findings");
  // A missing audit section, or findings that are not an array, gives no alerts, and the audit
  // time is then never read.
  if (findings == nullptr || !findings->is_array()) {
    return {};
  }
  return collect_security_alerts(*findings, read_json_u64_at(document, "/securityAudit/ts"));
}

records::DashboardSecurityAlertsResponse load_local_security_alerts() {
  records::DashboardSecurityAlertsResponse answer;
  // The time is taken before the query, so it marks when the load started.
  answer.last_updated_ms = unix_millis_now();
  StatusQueryResult status = query_local_runtime_status();
  // Alerts are filled only when the query produced a document, but its errors are kept either way.
  // The dropped_json_failure text is appended after the query's own source_error.
  if (status.status_json) {
    answer.alerts = alerts_of_status_document(*status.status_json);
  }
  answer.source_error = std::move(status.source_error);
  if (status.dropped_json_failure) {
    append_source_error(answer.source_error, std::move(*status.dropped_json_failure));
  }
  return answer;
}

Result<records::DashboardSecurityAlertsResponse> load_remote_security_alerts(
    const records::RemoteTessoranConnectionRequest& connection) {
  records::DashboardSecurityAlertsResponse answer;
  answer.last_updated_ms = unix_millis_now();
  auto session = ssh::open_ssh_session(connection, ssh::kSshStatsTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto status = query_remote_runtime_status(*session);
  if (!status) {
    answer.source_error = std::move(status.error());
    return answer;
  }
  answer.alerts = alerts_of_status_document(status->document);
  // On success, the query's exit_note replaces sourceError, which leaves it empty when there is no
  // note.
  answer.source_error = std::move(status->exit_note);
  return answer;
}

}  // namespace studio::dashboard
