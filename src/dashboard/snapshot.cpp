/*
 * Builds the DashboardSnapshot from a runtime status document, optional fallback token counts and
 * the skill list. It also revises the snapshot from a status text summary and projects it into the
 * service status answer. Every snapshot starts from empty_dashboard_snapshot's stopped state with
 * "N/A" texts, so a missing or partial document still gives a complete answer. fill_from_document
 * sets state, model, channel, version, latency, tokens and alerts in one pass.
 * build_dashboard_snapshot then fills any tokens the document left empty, and it sets the source
 * error before the skills.
 */
#include "dashboard/snapshot.hpp"

#include <algorithm>
#include <initializer_list>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/security_alerts.hpp"

namespace studio::dashboard {

namespace {

constexpr std::string_view kNotAvailable = "N/A";

// The first pointer with a text wins, so the list order is a priority order: a gateway error beats
// the service's short runtime text, which beats the URL.
std::optional<std::string> first_text(const nlohmann::json& document,
                                      std::initializer_list<std::string_view> pointers) {
  for (std::string_view pointer : pointers) {
    if (auto text = read_json_text_at(document, pointer)) {
      return text;
    }
  }
  return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The JSON string at the pointer, trimmed and ASCII lower-cased; nothing for any other value.
std::optional<std::string> lowered_string_at(const nlohmann::json& document,
                                             std::string_view pointer) {
  const nlohmann::json* value = find_json_at(document, pointer);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return ascii_lower(trim_white_space(value->get_ref<const std::string&>()));
}

void fill_from_document(DashboardSnapshot& snapshot, const nlohmann::json& document) {
  const nlohmann::json* reachable_value = find_json_at(document, "/gateway/reachable");
  // Only a JSON true counts; a string "true" or a missing field means unreachable.
  bool reachable =
      reachable_value != nullptr && reachable_value->is_boolean() && reachable_value->get<bool>();
  snapshot.gateway_reachable = reachable;
  const nlohmann::json* installed = find_json_at(document, "/gatewayService/installed");
  bool service_installed =
      installed != nullptr && installed->is_boolean() && installed->get<bool>();
  // For example, unreachable with an installed service gives "degraded" and, unless a detail text
  // exists, "Gateway unavailable".
  snapshot.service_status = reachable ? "running" : service_installed ? "degraded" : "stopped";
  snapshot.service_detail =
      first_text(document, {"/gateway/error", "/gatewayService/runtimeShort", "/gateway/url"})
          .value_or(reachable ? "Gateway connected" : "Gateway unavailable");
  snapshot.service_running = reachable;
  // A gateway that failed its own check can still be running by the service's runtime text. It is
  // then marked running but degraded, and gateway_reachable stays false.
  if (!reachable && is_service_running_in_status(document)) {
    snapshot.service_running = true;
    snapshot.service_status = "degraded";
  }
  snapshot.active_model =
      first_text(document,
                 {"/sessions/defaults/model", "/sessions/recent/0/model", "/agents/agents/0/model"})
          .value_or(std::string(kNotAvailable));
  snapshot.active_channel = read_active_channel(document);
  snapshot.runtime_version =
      read_json_text_at(document, "/runtimeVersion").value_or(std::string(kNotAvailable));
  snapshot.latency_ms = read_json_u64_at(document, "/gateway/connectLatencyMs");
  TokenUsageTotals usage = extract_status_token_usage(document);
  snapshot.tokens_today = usage.today;
  snapshot.tokens_yesterday = usage.yesterday;
  snapshot.tokens_total = usage.total;
  // When the service is not running, model and channel revert to "N/A" even when the document
  // named them; version, latency and tokens are kept.
  if (!snapshot.service_running) {
    snapshot.active_model = kNotAvailable;
    snapshot.active_channel = kNotAvailable;
  }
  snapshot.alerts = alerts_of_status_document(document);
}

void fill_skills(DashboardSnapshot& snapshot, DashboardSkills skills) {
  if (!skills) {
    // A skills failure becomes the source error only when none is set already, and the skill
    // counts then stay at their defaults.
    if (!snapshot.source_error) {
      snapshot.source_error = std::move(skills.error());
    }
    return;
  }
  // The total counts every entry, while the installed count covers only eligible, enabled ones.
  snapshot.skills_total_count = skills->size();
  struct Keyed {
    std::string key;
    records::InstalledSkillItem item;
  };
  std::vector<Keyed> ready;
  for (DashboardSkillEntry& entry : *skills) {
    if (!entry.eligible || entry.disabled) {
      continue;
    }
    // The key is the Unicode lower-cased name, so the stable sort orders case-insensitively and
    // keeps input order on ties. For example, "beta", "Alpha", "alpha" become "Alpha", "alpha",
    // "beta".
    std::string key = unicode_lower(entry.name);
    ready.push_back(
        {std::move(key), records::InstalledSkillItem{.id = std::move(entry.reported_name),
                                                     .name = std::move(entry.name),
                                                     .version = std::string(kNotAvailable),
                                                     .permissions = {"READ"},
                                                     .last_active_ms = snapshot.last_updated_ms}});
  }
  std::stable_sort(ready.begin(), ready.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (Keyed& keyed : ready) {
    snapshot.installed_skills.push_back(std::move(keyed.item));
  }
  snapshot.skills_installed_count = snapshot.installed_skills.size();
}

}  // namespace

DashboardSnapshot empty_dashboard_snapshot(std::uint64_t now_ms) {
  DashboardSnapshot snapshot;
  snapshot.service_status = "stopped";
  snapshot.service_running = false;
  snapshot.service_detail = "Gateway unavailable";
  snapshot.gateway_reachable = false;
  snapshot.active_model = kNotAvailable;
  snapshot.active_channel = kNotAvailable;
  snapshot.runtime_version = kNotAvailable;
  snapshot.last_updated_ms = now_ms;
  return snapshot;
}

DashboardSnapshot build_dashboard_snapshot(std::uint64_t now_ms, std::uint8_t cpu_usage,
                                           std::uint8_t ram_usage, std::uint8_t disk_usage,
                                           const std::optional<nlohmann::json>& status_document,
                                           std::optional<std::string> source_error,
                                           DashboardSkills skills,
                                           const std::optional<TokenUsageTotals>& fallback_tokens) {
  DashboardSnapshot snapshot = empty_dashboard_snapshot(now_ms);
  if (status_document) {
    fill_from_document(snapshot, *status_document);
  }
  // Each fallback count is used only where the document gave none, field by field. With a document
  // count for today of 120 and no total, and fallbacks of 90 and 5000, the result is today 120 and
  // total 5000.
  if (fallback_tokens) {
    if (!snapshot.tokens_today) {
      snapshot.tokens_today = fallback_tokens->today;
    }
    if (!snapshot.tokens_yesterday) {
      snapshot.tokens_yesterday = fallback_tokens->yesterday;
    }
    if (!snapshot.tokens_total) {
      snapshot.tokens_total = fallback_tokens->total;
    }
  }
  snapshot.cpu_usage = cpu_usage;
  snapshot.ram_usage = ram_usage;
  snapshot.disk_usage = disk_usage;
  // The source error is set before fill_skills so that an error given here outranks a skills
  // failure.
  snapshot.source_error = std::move(source_error);
  fill_skills(snapshot, std::move(skills));
  return snapshot;
}

bool is_service_running_in_status(const nlohmann::json& document) {
  auto runtime_short = lowered_string_at(document, "/gatewayService/runtimeShort");
  if (!runtime_short || !contains(*runtime_short, "running")) {
    return false;
  }
  auto error = lowered_string_at(document, "/gateway/error");
  // The runtime text must contain "running". After that, no gateway error, or an error naming the
  // missing "operator.read" scope, counts as running. For example, "Running (pid 12)" with
  // "missing scope: operator.read" gives true.
  return !error || contains(*error, "missing scope: operator.read");
}

std::string read_active_channel(const nlohmann::json& document) {
  const nlohmann::json* summary = find_json_at(document, "/channelSummary");
  if (summary == nullptr || !summary->is_array()) {
    return std::string(kNotAvailable);
  }
  for (const auto& element : *summary) {
    if (!element.is_string()) {
      continue;
    }
    std::string_view text = trim_white_space(element.get_ref<const std::string&>());
    // Blank lines and lines starting with '-' are skipped. The channel is the trimmed text before
    // the first colon, so "Telegram: ok" gives "Telegram", a line without a colon is taken whole,
    // and ": x" is skipped.
    if (text.empty() || text.front() == '-') {
      continue;
    }
    std::string_view channel = trim_white_space(text.substr(0, text.find(':')));
    if (!channel.empty()) {
      return std::string(channel);
    }
  }
  return std::string(kNotAvailable);
}

void apply_gateway_probe_to_snapshot(DashboardSnapshot& snapshot,
                                     const StatusTextSummary& summary) {
  std::string_view version = trim_white_space(snapshot.runtime_version);
  // The summary's version fills in only when the snapshot's version is blank or exactly "N/A".
  if ((version.empty() || snapshot.runtime_version == kNotAvailable) && summary.version) {
    snapshot.runtime_version = *summary.version;
  }
  // Only a stopped snapshot whose summary says the runtime runs is revised; a running or degraded
  // state from the JSON is left alone.
  if (snapshot.service_status != "stopped" || !probe_says_runtime_running(summary)) {
    return;
  }
  // The first present text among health, gateway, dashboard and service becomes the detail.
  for (const auto* detail :
       {&summary.gateway_health, &summary.gateway, &summary.dashboard, &summary.gateway_service}) {
    if (*detail) {
      snapshot.service_detail = **detail;
      break;
    }
  }
  bool unreachable = summary.gateway && contains(ascii_lower(*summary.gateway), "unreachable");
  bool healthy = true;
  if (summary.gateway_health) {
    std::string health = ascii_lower(trim_white_space(*summary.gateway_health));
    // A missing or blank health counts as healthy. Health "OK" gives running, health "timeout"
    // gives degraded, and a gateway text holding "unreachable" gives degraded whatever the health
    // says.
    healthy = health.empty() || health == "ok";
  }
  bool running = !unreachable && healthy;
  snapshot.service_status = running ? "running" : "degraded";
  snapshot.service_running = running;
  snapshot.gateway_reachable = running;
}

records::DashboardServiceStatusResponse service_status_from_snapshot(DashboardSnapshot snapshot) {
  // Only the service fields carry over; the snapshot's usage figures, model, channel, tokens,
  // skills and alerts are dropped.
  return records::DashboardServiceStatusResponse{
      .service_status = std::move(snapshot.service_status),
      .service_running = snapshot.service_running,
      .service_detail = std::move(snapshot.service_detail),
      .gateway_reachable = snapshot.gateway_reachable,
      .runtime_version = std::move(snapshot.runtime_version),
      .latest_runtime_version = std::move(snapshot.latest_runtime_version),
      .update_available = snapshot.update_available,
      .latency_ms = snapshot.latency_ms,
      .last_updated_ms = snapshot.last_updated_ms,
      .source_error = std::move(snapshot.source_error)};
}

}  // namespace studio::dashboard
