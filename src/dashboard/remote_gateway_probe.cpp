/*
 * Runs `tessoran gateway status` on a remote session and turns its free-text report into a
 * GatewayProbe. probe_remote_gateway_status only runs the command and decides when a run counts as
 * failed. read_gateway_probe_report does all of the parsing, so it can also be given saved report
 * text. Flags and line selection are matched on ASCII lower-cased text, while the version and
 * detail are cut from the original lines.
 */
#include "dashboard/remote_gateway_probe.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "dashboard/readings.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {

namespace {

// Any of these phrases on the first "service:" line marks the service as not installed, e.g.
// "Service: systemd (missing)" gives false.
constexpr std::array<std::string_view, 5> kNotInstalledPhrases = {
    "not installed", "service: none", "service unavailable", "not available", "missing"};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text with every leading copy of `prefix` removed, then trimmed.
std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
  }
  return trim_white_space(text);
}

// The text up to its first white space (the text starts with none).
std::string_view first_word(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::string_view rest = text.substr(at);
    // A position is white space when trimming the rest moves its start. Stepping by whole UTF-8
    // sequences keeps the cut on a character boundary, and a length of 0 still advances one byte
    // so the loop always ends.
    if (trim_white_space(rest).data() != rest.data()) {
      return text.substr(0, at);
    }
    std::size_t length = utf8_sequence_length(text, at);
    at += length == 0 ? 1 : length;
  }
  return text;
}

std::optional<std::string> detail_after(std::string_view line, std::string_view prefix) {
  // Only the exact casing given is stripped, so a line chosen by its lower-case form but written
  // in other casing keeps its prefix in the detail.
  std::string_view rest = strip_leading(line, prefix);
  return rest.empty() ? std::nullopt : std::optional<std::string>(rest);
}

}  // namespace

Result<GatewayProbe> probe_remote_gateway_status(const ssh::SshSession& session) {
  auto run = ssh::run_remote_command_in_pty(session, "tessoran gateway status");
  if (!run) {
    return fail(std::move(run.error()));
  }
  std::string report = combine_remote_streams(run->stdout_text, run->stderr_text);
  if (run->exit_status != 0 && trim_white_space(report).empty()) {
    return fail(
        fmt::format("failed to probe remote gateway status (exit code: {})", run->exit_status));
  }
  return read_gateway_probe_report(report);
}

GatewayProbe read_gateway_probe_report(std::string_view report) {
  GatewayProbe probe;
  // Both flags match anywhere in the lower-cased report, not only at a line start, e.g. "Runtime:
  // running (pid 42)" sets runtime_running.
  std::string lowered = ascii_lower(report);
  probe.runtime_running = contains(lowered, "runtime: running");
  probe.rpc_probe_ok = contains(lowered, "rpc probe: ok");

  std::vector<std::string_view> lines;
  // Lines are trimmed once and reused by the four scans below; the views point into `report`,
  // which outlives them.
  for (std::string_view line : collect_text_lines(report)) {
    lines.push_back(trim_white_space(line));
  }
  for (std::string_view line : lines) {
    std::string lower = ascii_lower(line);
    if (lower.starts_with("service:")) {
      probe.service_installed = true;
      for (std::string_view phrase : kNotInstalledPhrases) {
        if (contains(lower, phrase)) {
          probe.service_installed = false;
        }
      }
      // Only the first "service:" line decides; with no such line, service_installed stays false.
      break;
    }
  }
  for (std::string_view line : lines) {
    std::size_t at = line.find("Tessoran ");
    if (at == std::string_view::npos) {
      continue;
    }
    // 9 is the length of "Tessoran ", which is matched case-sensitively, e.g. "Tessoran v2026.1.5
    // (abc)" gives the word "v2026.1.5", then "2026.1.5" once the v is removed.
    std::string_view word = first_word(trim_white_space(line.substr(at + 9)));
    while (!word.empty() && (word.front() == 'v' || word.front() == 'V')) {
      word.remove_prefix(1);
    }
    if (!word.empty()) {
      probe.version = std::string(word);
    }
    // Only the first line holding "Tessoran " is used, even when it yields no version.
    break;
  }

  // A passing RPC probe takes precedence, so the RPC and runtime lines are never consulted for the
  // detail.
  if (probe.rpc_probe_ok) {
    probe.detail = "Gateway connected";
    return probe;
  }
  for (std::string_view line : lines) {
    if (ascii_lower(line).starts_with("rpc probe:")) {
      probe.detail = detail_after(line, "RPC probe:");
      break;
    }
  }
  // The runtime line is read only when there is no RPC probe line or nothing follows its prefix,
  // e.g. "RPC probe: failed: timeout" gives the detail "failed: timeout".
  if (probe.detail) {
    return probe;
  }
  for (std::string_view line : lines) {
    if (ascii_lower(line).starts_with("runtime:")) {
      probe.detail = detail_after(line, "Runtime:");
      break;
    }
  }
  // The detail can stay empty here; load_remote_service_status then supplies its own text.
  return probe;
}

}  // namespace studio::dashboard
