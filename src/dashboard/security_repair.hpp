#pragma once

// Lets the runtime repair its own security configuration: its security audit with automatic
// fixes, on this machine or on a remote host.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::dashboard {

// The remote command line: the deep audit, and the plain one when the deep one fails.
inline constexpr std::string_view kRemoteSecurityRepairCommand =
    "tessoran security audit --deep --fix --json || tessoran security audit --fix --json";

// Here: the deep audit with fixes, else the plain one (each bounded by the dashboard's CLI
// limit); answers "Security repair applied. Remaining findings: critical={c}, warn={w},
// info={i}." with the counts of the audit's JSON summary (0 where not a non-negative integer)
// and the run's output. Both failing gives "failed to run Tessoran security repair. primary:
// {p}; fallback: {f}". Remotely: one plain run of kRemoteSecurityRepairCommand, "Remote security
// repair applied." with its standard output (null when blank), or "failed to run remote Tessoran
// security repair (exit code: {status})[. {stdout and stderr trimmed}]"; session texts unchanged.
Result<records::CommandOutputResponse> repair_security_config(
    const std::optional<records::RemoteTessoranConnectionRequest>& remote);

// A summary count: the value when it is a non-negative JSON integer, else 0.
std::uint64_t read_summary_count(const nlohmann::json& audit, std::string_view pointer);

}  // namespace studio::dashboard
