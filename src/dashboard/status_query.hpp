#pragma once

// The runtime's own report of its state, `tessoran status --all --usage --json`, on this machine
// (with the text form `tessoran status --all` as its fallback) and over an open SSH session, and
// the two judgements on the text form. Every dashboard reader starts here.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

// Every run of the runtime CLI on this machine that the dashboard makes ends within this limit:
// a poll must never hold a pool thread and a child for ever.
inline constexpr std::chrono::seconds kDashboardCliLimit{60};

// What the text form of the status command tells; each value trimmed, absent when not found.
struct StatusTextSummary {
  std::optional<std::string> version;          // table row "Version"
  std::optional<std::string> dashboard;        // table row "Dashboard"
  std::optional<std::string> gateway;          // table row "Gateway"
  std::optional<std::string> gateway_health;   // first non-blank line after "gateway health:"
  std::optional<std::string> gateway_service;  // table row "Gateway service"
};

struct StatusQueryResult {
  // The text form's summary, only when the JSON report was not had and the text form was.
  std::optional<StatusTextSummary> status_text;
  std::optional<nlohmann::json> status_json;
  // The failures met on the way, joined by append_source_error.
  std::optional<std::string> source_error;
  // The JSON attempt's failure when the text form's success left it out of `source_error`. The
  // service state is in the text form, but the security audit is not: a reader of the audit must
  // not take its absence for an all-clear.
  std::optional<std::string> dropped_json_failure;
};

// Never fails. Runs the JSON report (the document is kept even after a non-zero exit, which
// only adds "local tessoran status exited with {code}; parsed available payload"); when no
// document can be had, the text form, whose success drops the JSON attempt's failure; when that
// fails too, both failures are reported and the text form is tried once more, silently. At most
// three runs of the CLI, each bounded by kDashboardCliLimit.
StatusQueryResult query_local_runtime_status();

// The status report in a run's output: the first complete JSON object of the combined text, else of
// the standard output alone (a log line holding a small array comes before the report at times).
// Fails with `failure_prefix`, the search's failure and, when the combined text is not blank,
// ". " and that text cleaned.
Result<nlohmann::json> read_status_report(std::string_view combined, std::string_view stdout_text,
                                          std::string_view failure_prefix);

// The text form's summary, or the CLI runner's failure text.
Result<StatusTextSummary> query_local_status_text();

// The document of a remote runtime's report, with the note of a non-zero exit.
struct RemoteStatusDocument {
  nlohmann::json document;
  // "remote tessoran status exited with {status}; parsed available payload"
  std::optional<std::string> exit_note;
};

// The report over the caller's session (in a pseudo-terminal). Fails with the run's text or
// "failed to parse remote Tessoran status JSON: {cause}[. {cleaned output}]".
Result<RemoteStatusDocument> query_remote_runtime_status(const ssh::SshSession& session);

// The summary of a status table: rows are lines holding U+2502 cells.
StatusTextSummary parse_status_text_sections(std::string_view text);

// The second cell of the first table row whose first cell equals `label` (ASCII case ignored).
std::optional<std::string> parse_status_text_field(std::string_view text, std::string_view label);

// The summary says the gateway service runs: its "Gateway service" row contains "running".
bool probe_says_runtime_running(const StatusTextSummary& summary);

// The summary says the gateway can be reached: its service runs and its "Gateway" row does not
// say "unreachable", unless the only trouble is the missing operator.read scope; without a
// "Gateway" row the service state decides.
bool is_gateway_reachable_by_probe(const StatusTextSummary& summary);

}  // namespace studio::dashboard
