// Dashboard, health and security commands.

#include "commands/command_table.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/security_alerts.hpp"
#include "dashboard/security_repair.hpp"
#include "dashboard/service_status.hpp"
#include "dashboard/token_stats.hpp"
#include "records/shared.hpp"

namespace studio::commands {

// Every row here except get_local_system_info is asynchronous. Local reads take no argument
// (kNothing), while remote reads take a request and use only its connection.
std::vector<CommandRow> dashboard_commands() {
  using namespace records;
  // The four remote dashboard reads share one request record.
  using Overview = LoadRemoteTessoranDashboardOverviewRequest;
  std::vector<CommandRow> rows;
  // The system info command is still pending and, being synchronous, runs on the caller's thread
  // when invoked through the bridge.
  rows.push_back(sync_command<kNothing>("get_local_system_info", pending<LocalSystemInfoResponse>));
  // The local overview is still pending, whereas the other three local reads call dashboard
  // loaders.
  rows.push_back(async_command<kNothing>(
      "load_tessoran_dashboard_overview",
      "failed to load Tessoran dashboard overview: ", pending<DashboardOverviewResponse>));
  // Each local loader is wrapped in a lambda whose declared return type, Result of the response
  // record, names what the row answers with.
  rows.push_back(async_command<kNothing>("load_tessoran_dashboard_security_alerts",
                                         "failed to load Tessoran dashboard security alerts: ",
                                         []() -> Result<DashboardSecurityAlertsResponse> {
                                           return dashboard::load_local_security_alerts();
                                         }));
  rows.push_back(async_command<kNothing>("load_tessoran_dashboard_service_status",
                                         "failed to load Tessoran dashboard service status: ",
                                         []() -> Result<DashboardServiceStatusResponse> {
                                           return dashboard::load_local_service_status();
                                         }));
  rows.push_back(async_command<kNothing>(
      "load_tessoran_dashboard_token_stats", "failed to load Tessoran dashboard token stats: ",
      []() -> Result<DashboardTokenStatsResponse> { return dashboard::load_local_token_stats(); }));
  // The remote overview shares the Overview request with the three reads below but is still
  // pending.
  rows.push_back(async_command<kRequest, Overview>(
      "load_tessoran_remote_dashboard_overview",
      "failed to load remote Tessoran dashboard overview: ", pending<DashboardOverviewResponse>));
  // Each remote read takes the request by value and passes only request.connection() to its remote
  // loader.
  rows.push_back(async_command<kRequest, Overview>(
      "load_tessoran_remote_dashboard_security_alerts",
      "failed to load remote Tessoran dashboard security alerts: ", [](Overview request) {
        return dashboard::load_remote_security_alerts(request.connection());
      }));
  rows.push_back(async_command<kRequest, Overview>(
      "load_tessoran_remote_dashboard_service_status",
      "failed to load remote Tessoran dashboard service status: ", [](Overview request) {
        return dashboard::load_remote_service_status(request.connection());
      }));
  rows.push_back(async_command<kRequest, Overview>(
      "load_tessoran_remote_dashboard_token_stats",
      "failed to load remote Tessoran dashboard token stats: ", [](Overview request) {
        return dashboard::load_remote_token_stats(request.connection());
      }));
  // Remote system health has its own request record, while the local command below takes none, yet
  // both answer with SystemHealthResponse.
  rows.push_back(async_command<kRequest, LoadRemoteTessoranSystemHealthRequest>(
      "load_tessoran_remote_system_health",
      "failed to load remote Tessoran system health: ", pending<SystemHealthResponse>));
  rows.push_back(async_command<kNothing>(
      "load_tessoran_system_health",
      "failed to load Tessoran system health: ", pending<SystemHealthResponse>));
  // Both repair commands run the same repair on the blocking pool; only the second takes a request.
  rows.push_back(async_command<kNothing>("repair_tessoran_security_config",
                                         "failed to repair Tessoran security config: ", [] {
                                           // std::nullopt is passed as the repair's remote
                                           // argument, since this command takes no request.
                                           return dashboard::repair_security_config(std::nullopt);
                                         }));
  // kOptionalRequest lets this row be called without a request, which then reads as an empty one,
  // and request.remote goes to the same repair.
  rows.push_back(async_command<kOptionalRequest, RepairTessoranSecurityRequest>(
      "repair_tessoran_security_config_with_request",
      "failed to repair Tessoran security config: ", [](RepairTessoranSecurityRequest request) {
        return dashboard::repair_security_config(request.remote);
      }));
  return rows;
}

}  // namespace studio::commands
