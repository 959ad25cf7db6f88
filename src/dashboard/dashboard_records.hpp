#pragma once

// Records of the dashboard views: gateway service state, token use, security findings, machine
// health, the combined overview and this machine's summary, plus the code host's latest-release
// reply that the release check reads.
//
// The remote requests of these commands are the shared shapes:
// LoadRemoteTessoranDashboardOverviewRequest, LoadRemoteTessoranSystemHealthRequest and
// RepairTessoranSecurityRequest (shared.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.hpp"
#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

struct DashboardServiceStatusResponse {
  std::string service_status;
  bool service_running = false;
  std::string service_detail;
  bool gateway_reachable = false;
  std::string runtime_version;
  std::optional<std::string> latest_runtime_version;
  bool update_available = false;
  std::optional<std::uint64_t> latency_ms;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;

  static constexpr std::string_view record_name = "DashboardServiceStatusResponse";
  static constexpr auto fields() {
    using R = DashboardServiceStatusResponse;
    return std::tuple{field("serviceStatus", &R::service_status),
                      field("serviceRunning", &R::service_running),
                      field("serviceDetail", &R::service_detail),
                      field("gatewayReachable", &R::gateway_reachable),
                      field("runtimeVersion", &R::runtime_version),
                      field("latestRuntimeVersion", &R::latest_runtime_version),
                      field("updateAvailable", &R::update_available),
                      field("latencyMs", &R::latency_ms),
                      field("lastUpdatedMs", &R::last_updated_ms),
                      field("sourceError", &R::source_error)};
  }
};

struct DashboardTokenStatsResponse {
  std::optional<std::uint64_t> tokens_today;
  std::optional<std::uint64_t> tokens_yesterday;
  std::optional<std::uint64_t> tokens_total;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;

  static constexpr std::string_view record_name = "DashboardTokenStatsResponse";
  static constexpr auto fields() {
    using R = DashboardTokenStatsResponse;
    return std::tuple{
        field("tokensToday", &R::tokens_today), field("tokensYesterday", &R::tokens_yesterday),
        field("tokensTotal", &R::tokens_total), field("lastUpdatedMs", &R::last_updated_ms),
        field("sourceError", &R::source_error)};
  }
};

// One finding of the runtime's security audit.
struct SecurityAlertItem {
  std::string id;
  std::string title;
  std::string detail;
  std::string tone;
  bool auto_fix_supported = false;
  std::optional<std::uint64_t> timestamp_ms;

  static constexpr std::string_view record_name = "SecurityAlertItem";
  static constexpr auto fields() {
    using R = SecurityAlertItem;
    return std::tuple{field("id", &R::id),
                      field("title", &R::title),
                      field("detail", &R::detail),
                      field("tone", &R::tone),
                      field("autoFixSupported", &R::auto_fix_supported),
                      field("timestampMs", &R::timestamp_ms)};
  }
};

struct DashboardSecurityAlertsResponse {
  std::vector<SecurityAlertItem> alerts;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;

  static constexpr std::string_view record_name = "DashboardSecurityAlertsResponse";
  static constexpr auto fields() {
    using R = DashboardSecurityAlertsResponse;
    return std::tuple{field("alerts", &R::alerts), field("lastUpdatedMs", &R::last_updated_ms),
                      field("sourceError", &R::source_error)};
  }
};

// Usage values are whole percent, 0 to 100.
struct SystemHealthResponse {
  std::uint8_t cpu_usage = 0;
  std::uint8_t ram_usage = 0;
  std::uint8_t disk_usage = 0;
  std::optional<std::string> source_error;

  static constexpr std::string_view record_name = "SystemHealthResponse";
  static constexpr auto fields() {
    using R = SystemHealthResponse;
    return std::tuple{field("cpuUsage", &R::cpu_usage), field("ramUsage", &R::ram_usage),
                      field("diskUsage", &R::disk_usage), field("sourceError", &R::source_error)};
  }
};

// A skill the dashboard lists as installed and ready.
struct InstalledSkillItem {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> permissions;
  std::optional<std::uint64_t> last_active_ms;

  static constexpr std::string_view record_name = "InstalledSkillItem";
  static constexpr auto fields() {
    using R = InstalledSkillItem;
    return std::tuple{field("id", &R::id), field("name", &R::name), field("version", &R::version),
                      field("permissions", &R::permissions),
                      field("lastActiveMs", &R::last_active_ms)};
  }
};

// Every value of the four narrower dashboard answers in one record.
struct DashboardOverviewResponse {
  std::string service_status;
  bool service_running = false;
  std::string service_detail;
  bool gateway_reachable = false;
  std::string active_model;
  std::string active_channel;
  std::string runtime_version;
  std::optional<std::string> latest_runtime_version;
  bool update_available = false;
  std::optional<std::uint64_t> latency_ms;
  std::uint8_t cpu_usage = 0;
  std::uint8_t ram_usage = 0;
  std::uint8_t disk_usage = 0;
  std::vector<SecurityAlertItem> alerts;
  std::vector<InstalledSkillItem> installed_skills;
  std::uint64_t skills_installed_count = 0;
  std::uint64_t skills_total_count = 0;
  std::optional<std::uint64_t> tokens_today;
  std::optional<std::uint64_t> tokens_yesterday;
  std::optional<std::uint64_t> tokens_total;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;

  static constexpr std::string_view record_name = "DashboardOverviewResponse";
  static constexpr auto fields() {
    using R = DashboardOverviewResponse;
    return std::tuple{field("serviceStatus", &R::service_status),
                      field("serviceRunning", &R::service_running),
                      field("serviceDetail", &R::service_detail),
                      field("gatewayReachable", &R::gateway_reachable),
                      field("activeModel", &R::active_model),
                      field("activeChannel", &R::active_channel),
                      field("runtimeVersion", &R::runtime_version),
                      field("latestRuntimeVersion", &R::latest_runtime_version),
                      field("updateAvailable", &R::update_available),
                      field("latencyMs", &R::latency_ms),
                      field("cpuUsage", &R::cpu_usage),
                      field("ramUsage", &R::ram_usage),
                      field("diskUsage", &R::disk_usage),
                      field("alerts", &R::alerts),
                      field("installedSkills", &R::installed_skills),
                      field("skillsInstalledCount", &R::skills_installed_count),
                      field("skillsTotalCount", &R::skills_total_count),
                      field("tokensToday", &R::tokens_today),
                      field("tokensYesterday", &R::tokens_yesterday),
                      field("tokensTotal", &R::tokens_total),
                      field("lastUpdatedMs", &R::last_updated_ms),
                      field("sourceError", &R::source_error)};
  }
};

// Display texts about this machine; each is "Unknown" when the system does not tell.
struct LocalSystemInfoResponse {
  std::string computer_name;
  std::string operating_system;
  std::string cpu;
  std::string memory;
  std::string available_storage;

  static constexpr std::string_view record_name = "LocalSystemInfoResponse";
  static constexpr auto fields() {
    using R = LocalSystemInfoResponse;
    return std::tuple{field("computerName", &R::computer_name),
                      field("operatingSystem", &R::operating_system), field("cpu", &R::cpu),
                      field("memory", &R::memory),
                      field("availableStorage", &R::available_storage)};
  }
};

// The code host's answer to the latest-release request. `tag_name` keeps the host's snake-case key.
struct GitHubReleaseResponse {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;

  static constexpr std::string_view record_name = "GitHubReleaseResponse";
  static constexpr auto fields() {
    using R = GitHubReleaseResponse;
    return std::tuple{field("tag_name", &R::tag_name), field("name", &R::name)};
  }
};

// Reads the body of the latest-release reply as text: keys in text order, a second `tag_name` or
// `name` fails, other keys are skipped (their values must still be well-formed and at most 128
// levels deep), and only blanks may follow the document. The failure text is for diagnostics only;
// the release check treats any failure as "no latest version".
Result<GitHubReleaseResponse> read_release_reply(std::string_view body);

}  // namespace studio::records
