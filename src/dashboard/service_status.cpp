/*
 * Builds the service status answer for this machine or a remote host by filling a
 * DashboardSnapshot and projecting it with service_status_from_snapshot. Locally, the status
 * query's document and its text summary both feed the snapshot. Remotely, the gateway probe
 * decides the state first, and the status JSON then only adds the version and latency over the
 * same session. Both paths end with the release check, which relies on the runtime version being
 * settled.
 */
#include "dashboard/service_status.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/release_check.hpp"
#include "dashboard/remote_gateway_probe.hpp"
#include "dashboard/snapshot.hpp"
#include "dashboard/status_query.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

records::DashboardServiceStatusResponse load_local_service_status() {
  std::uint64_t now_ms = unix_millis_now();
  StatusQueryResult status = query_local_runtime_status();
  DashboardSnapshot snapshot =
      build_dashboard_snapshot(now_ms, 0, 0, 0, status.status_json, std::move(status.source_error),
                               std::vector<DashboardSkillEntry>{}, std::nullopt);
  if (status.status_text) {
    // The text summary is applied after the JSON, so it only fills a missing version and can lift
    // a "stopped" state.
    apply_gateway_probe_to_snapshot(snapshot, *status.status_text);
  }
  check_latest_runtime_release(snapshot);
  return service_status_from_snapshot(std::move(snapshot));
}

Result<records::DashboardServiceStatusResponse> load_remote_service_status(
    const records::RemoteTessoranConnectionRequest& connection) {
  std::uint64_t now_ms = unix_millis_now();
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto probe = probe_remote_gateway_status(*session);
  if (!probe) {
    return fail(std::move(probe.error()));
  }
  // A passing RPC probe or a running runtime counts as running. Otherwise an installed service
  // gives "degraded": a report with only "Service: systemd" gives "degraded" and "Gateway
  // unavailable".
  bool running = probe->rpc_probe_ok || probe->runtime_running;
  DashboardSnapshot snapshot = empty_dashboard_snapshot(now_ms);
  snapshot.service_status = running ? "running" : probe->service_installed ? "degraded" : "stopped";
  snapshot.service_detail =
      probe->detail.value_or(running ? "Gateway connected" : "Gateway unavailable");
  snapshot.service_running = running;
  snapshot.gateway_reachable = running;
  if (probe->version) {
    snapshot.runtime_version = *probe->version;
  }

  auto status = query_remote_runtime_status(*session);
  if (!status) {
    append_source_error(snapshot.source_error,
                        "remote status JSON unavailable for version/latency: " + status.error());
  } else {
    const nlohmann::json& document = status->document;
    // The JSON version replaces the probe's version unless it reads "n/a" in any casing.
    if (auto version = read_json_text_at(document, "/runtimeVersion");
        version && ascii_lower(*version) != "n/a") {
      snapshot.runtime_version = std::move(*version);
    }
    if (auto latency = read_json_u64_at(document, "/gateway/connectLatencyMs")) {
      snapshot.latency_ms = latency;
    }
    if (status->exit_note) {
      append_source_error(snapshot.source_error, std::move(*status->exit_note));
    }
  }
  check_latest_runtime_release(snapshot);
  return service_status_from_snapshot(std::move(snapshot));
}

}  // namespace studio::dashboard
