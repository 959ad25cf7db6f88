#pragma once

// Making the runtime on a remote host ready: its configuration document put in shape, then one
// fixed shell line that repairs the runtime and (when wanted) brings its gateway up.

#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// The remote line when the gateway is wanted: the CLI must be on the PATH (else "tessoran not
// found" on standard error and status 1); repair, forced gateway install, restart or start, and a
// status query follow with their output discarded and their failures ignored.
inline constexpr std::string_view kRemoteGatewayScript =
    "if ! command -v tessoran >/dev/null 2>&1; then echo 'tessoran not found' >&2; exit 1; fi; "
    "tessoran doctor --repair >/dev/null 2>&1 || true; tessoran gateway install --force "
    ">/dev/null 2>&1 || true; tessoran gateway restart >/dev/null 2>&1 || tessoran gateway start "
    ">/dev/null 2>&1 || true; tessoran gateway status >/dev/null 2>&1 || true";

// The remote line without the gateway: the same presence check, repair and a status query.
inline constexpr std::string_view kRemoteRuntimeScript =
    "if ! command -v tessoran >/dev/null 2>&1; then echo 'tessoran not found' >&2; exit 1; fi; "
    "tessoran doctor --repair >/dev/null 2>&1 || true; tessoran status >/dev/null 2>&1 || true";

// Reads the remote configuration file, removes the onboarding keys and writes the gateway
// defaults; writes it back (with the remote writer's backup copy) only when that changed
// something. An unreadable document is never overwritten: "failed to parse remote tessoran
// config: <parser message>".
Result<void> normalize_remote_config(const records::RemoteTessoranConnectionRequest& remote);

// Runs the preparation line (the gateway's when `ensure_gateway`) over `session`. A non-zero exit
// fails with "failed to prepare remote Tessoran runtime (exit code: N)[: <cleaned stderr>]".
Result<void> run_remote_preparation(const ssh::SshSession& session, bool ensure_gateway);

}  // namespace studio::runtime
