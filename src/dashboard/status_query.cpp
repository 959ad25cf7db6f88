/*
 * Runs the runtime CLI's status command, either on this machine or over SSH, finds the JSON report
 * in its output, and reads the text table form when no report can be had. Local queries go through
 * query_local_runtime_status, which tries the JSON run first and falls back to
 * query_local_status_text. The remote query tries only the JSON run. parse_status_text_sections
 * fills a StatusTextSummary from table rows, and the two probe judgements read only that summary.
 */
#include "dashboard/status_query.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "dashboard/readings.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/local_runners.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {

namespace {

constexpr char32_t kBoxVertical = U'\u2502';
constexpr std::string_view kMissingScope = "missing scope: operator.read";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Absent text never contains anything. Only the text is lowered, so `part` must already be
// lowercase, as kMissingScope is.
bool lower_contains(const std::optional<std::string>& text, std::string_view part) {
  return text && contains(ascii_lower(*text), part);
}

}  // namespace

Result<nlohmann::json> read_status_report(std::string_view combined, std::string_view stdout_text,
                                          std::string_view failure_prefix) {
  auto document = runtime::parse_cli_json_object(combined);
  // When both searches fail, `document` holds the failure of the stdout search, so that is the
  // cause named in the message.
  if (!document) {
    document = runtime::parse_cli_json_object(stdout_text);
  }
  if (document) {
    return document;
  }
  std::string text = fmt::format("{}{}", failure_prefix, document.error());
  std::string cleaned = runtime::normalize_cli_output(combined);
  if (!cleaned.empty()) {
    text += ". ";
    text += cleaned;
  }
  return fail(std::move(text));
}

StatusQueryResult query_local_runtime_status() {
  StatusQueryResult result;
  std::string json_failure;
  auto run = runtime::run_local_tessoran_process_within({"status", "--all", "--usage", "--json"},
                                                        kDashboardCliLimit);
  if (run) {
    // Lossy decoding keeps invalid UTF-8 in either stream from failing the run. Both streams are
    // normalized before they are joined and searched.
    std::string out = runtime::normalize_cli_output(utf8_lossy(run->stdout_bytes));
    std::string err = runtime::normalize_cli_output(utf8_lossy(run->stderr_bytes));
    std::string combined = runtime::join_outputs(out, err);
    auto document =
        read_status_report(combined, out, "failed to parse local Tessoran status JSON: ");
    if (document) {
      result.status_json = std::move(*document);
      // A non-zero exit still returns the parsed document. The exit code only becomes a note in
      // `source_error`, and the text form is not run.
      if (run->exit_code != 0) {
        append_source_error(
            result.source_error,
            fmt::format("local tessoran status exited with {}; parsed available payload",
                        static_cast<std::int32_t>(run->exit_code)));
      }
      return result;
    }
    json_failure = std::move(document.error());
  } else {
    json_failure = std::move(run.error());
  }

  // Reached when the run itself failed or no JSON object was found. `json_failure` holds whichever
  // of the two happened.
  auto text = query_local_status_text();
  if (text) {
    result.status_text = std::move(*text);
    // The JSON failure is kept apart so that `source_error` stays empty when the text form covers
    // the service state.
    result.dropped_json_failure = std::move(json_failure);
    return result;
  }
  // The JSON failure is joined first, so the message reads in the order the attempts ran.
  append_source_error(result.source_error, std::move(json_failure));
  append_source_error(result.source_error, std::move(text.error()));
  if (auto again = query_local_status_text()) {
    result.status_text = std::move(*again);
  }
  return result;
}

Result<StatusTextSummary> query_local_status_text() {
  auto output = runtime::run_local_tessoran_cli_within({"status", "--all"}, kDashboardCliLimit);
  if (!output) {
    return fail(std::move(output.error()));
  }
  return parse_status_text_sections(*output);
}

Result<RemoteStatusDocument> query_remote_runtime_status(const ssh::SshSession& session) {
  auto run = ssh::run_remote_command_in_pty(session, "tessoran status --all --usage --json");
  if (!run) {
    return fail(std::move(run.error()));
  }
  std::string combined = combine_remote_streams(run->stdout_text, run->stderr_text);
  auto document = read_status_report(combined, run->stdout_text,
                                     "failed to parse remote Tessoran status JSON: ");
  if (!document) {
    return fail(std::move(document.error()));
  }
  RemoteStatusDocument result{.document = std::move(*document), .exit_note = std::nullopt};
  // Unlike the local query, the exit note is returned beside the document rather than joined into
  // an error, and the caller decides where it goes.
  if (run->exit_status != 0) {
    result.exit_note = fmt::format(
        "remote tessoran status exited with {}; parsed available payload", run->exit_status);
  }
  return result;
}

StatusTextSummary parse_status_text_sections(std::string_view text) {
  StatusTextSummary summary;
  auto lines = collect_text_lines(text);
  // The value is the next non-blank line, whatever it holds. When only blank lines follow the
  // heading, the field stays absent. The loop ends once a value is found.
  for (std::size_t i = 0; i < lines.size() && !summary.gateway_health; ++i) {
    if (ascii_lower(trim_white_space(lines[i])) != "gateway health:") {
      continue;
    }
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      std::string_view value = trim_white_space(lines[j]);
      if (!value.empty()) {
        summary.gateway_health = std::string(value);
        break;
      }
    }
  }
  summary.version = parse_status_text_field(text, "Version");
  summary.dashboard = parse_status_text_field(text, "Dashboard");
  summary.gateway = parse_status_text_field(text, "Gateway");
  summary.gateway_service = parse_status_text_field(text, "Gateway service");
  return summary;
}

std::optional<std::string> parse_status_text_field(std::string_view text, std::string_view label) {
  const std::string wanted = ascii_lower(label);
  for (std::string_view line : collect_text_lines(text)) {
    // A byte search for the UTF-8 form of the bar comes before any splitting, so lines without it
    // are never treated as table rows.
    if (!contains(line, "\u2502")) {
      continue;
    }
    auto cells = collect_trimmed_lines_of_text(line, kBoxVertical);
    if (cells.size() < 2) {
      continue;
    }
    // Only the label cell is lowered. The returned cell keeps its case, and the first matching row
    // wins.
    if (ascii_lower(cells[0]) == wanted) {
      return std::string(cells[1]);
    }
  }
  return std::nullopt;
}

bool probe_says_runtime_running(const StatusTextSummary& summary) {
  return lower_contains(summary.gateway_service, "running");
}

bool is_gateway_reachable_by_probe(const StatusTextSummary& summary) {
  if (!summary.gateway) {
    return probe_says_runtime_running(summary);
  }
  if (!probe_says_runtime_running(summary)) {
    return false;
  }
  // Example: with a running service, "unreachable (missing scope: operator.read)" gives true.
  // "Unreachable (timeout)" gives false, since case is ignored and no row names the scope.
  if (!lower_contains(summary.gateway, "unreachable")) {
    return true;
  }
  return lower_contains(summary.gateway, kMissingScope) ||
         lower_contains(summary.gateway_health, kMissingScope) ||
         lower_contains(summary.gateway_service, kMissingScope);
}

}  // namespace studio::dashboard
