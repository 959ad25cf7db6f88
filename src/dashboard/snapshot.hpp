#pragma once

// All dashboard values of one instance in one record, built from the runtime's status document and
// what the caller gathered elsewhere, then amended by the status text summary and the release
// check. The overview answers it whole; the service status answers its projection.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/status_query.hpp"
#include "dashboard/token_usage.hpp"

namespace studio::dashboard {

using DashboardSnapshot = records::DashboardOverviewResponse;

// What the snapshot reads of one skill of the runtime's skills check.
struct DashboardSkillEntry {
  std::string reported_name;  // the name as the check reports it: the item's id
  std::string name;           // the skill's name: the item's name and its sort key
  bool eligible = false;
  bool disabled = false;
};

// The skills input: the check's entries, or its failure text.
using DashboardSkills = Result<std::vector<DashboardSkillEntry>>;

// Never fails: whatever is missing takes its default ("stopped", "Gateway unavailable", "N/A",
// absent). `source_error` is kept; a failed skills check becomes it only when it is absent.
// Counts absent from the document's usage section take the `fallback_tokens` ones.
DashboardSnapshot build_dashboard_snapshot(std::uint64_t now_ms, std::uint8_t cpu_usage,
                                           std::uint8_t ram_usage, std::uint8_t disk_usage,
                                           const std::optional<nlohmann::json>& status_document,
                                           std::optional<std::string> source_error,
                                           DashboardSkills skills,
                                           const std::optional<TokenUsageTotals>& fallback_tokens);

// The document says the gateway service runs: "/gatewayService/runtimeShort" contains "running"
// and "/gateway/error" is no text, or one naming the missing operator.read scope.
bool is_service_running_in_status(const nlohmann::json& document);

// The first channel of "/channelSummary": the part before ":" of its first string that is not
// blank and does not begin with "-"; "N/A" without one.
std::string read_active_channel(const nlohmann::json& document);

// Takes the summary's version when the snapshot has none, and, when the snapshot says "stopped"
// while the summary says the service runs, its state and detail.
void apply_gateway_probe_to_snapshot(DashboardSnapshot& snapshot, const StatusTextSummary& summary);

// The ten fields the service status commands answer.
records::DashboardServiceStatusResponse service_status_from_snapshot(DashboardSnapshot snapshot);

// A snapshot with every default: "stopped", "Gateway unavailable", "N/A", nothing else.
DashboardSnapshot empty_dashboard_snapshot(std::uint64_t now_ms);

}  // namespace studio::dashboard
