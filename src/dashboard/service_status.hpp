#pragma once

// The work of the two service status commands: the state of an instance's gateway service, its
// version and the newest release, and the gateway's latency.

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "records/shared.hpp"

namespace studio::dashboard {

// This machine's service state from its status report. Never fails: reading failures go into
// `sourceError`.
records::DashboardServiceStatusResponse load_local_service_status();

// A remote host's service state from `tessoran gateway status`, with the version and latency of
// its status report, over one session. Fails when the session cannot be opened or the probe
// cannot be run; a status report that cannot be read costs only a `sourceError` part.
Result<records::DashboardServiceStatusResponse> load_remote_service_status(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::dashboard
