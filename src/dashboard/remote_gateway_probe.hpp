#pragma once

// The state of a remote runtime's gateway as `tessoran gateway status` reports it. Only reads;
// starts and changes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

struct GatewayProbe {
  std::optional<std::string> version;  // from the first line holding "Tessoran "
  std::optional<std::string> detail;   // one line on the state
  bool service_installed = false;      // the first "service:" line names an installed service
  bool runtime_running = false;        // the report says "runtime: running"
  bool rpc_probe_ok = false;           // the report says "rpc probe: ok"
};

// Runs the report in a pseudo-terminal on the caller's session. Fails with the run's text, or
// "failed to probe remote gateway status (exit code: {status})" when it exits non-zero having
// printed nothing; any other report is read.
Result<GatewayProbe> probe_remote_gateway_status(const ssh::SshSession& session);

// The findings of one report text.
GatewayProbe read_gateway_probe_report(std::string_view report);

}  // namespace studio::dashboard
