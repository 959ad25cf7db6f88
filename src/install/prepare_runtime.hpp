#pragma once

// Making an instance's runtime ready on a remote host: its configuration file put in shape, and
// one fixed shell line over SSH that repairs the runtime and brings up its gateway.

#include <string_view>

#include "commands/records/install.hpp"
#include "commands/records/shared.hpp"
#include "common/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio::install {

// The remote line when the gateway is wanted: the CLI must be on the PATH (else "tessoran not
// found" on standard error and status 1); repair, forced gateway install, restart or start, and a
// status query follow with their output discarded and their failures ignored.
inline constexpr std::string_view kRemoteGatewayScript =
    "if ! command -v tessoran >/dev/null 2>&1; then echo 'tessoran not found' >&2; exit 1; fi; "
    "tessoran doctor --repair >/dev/null 2>&1 || true; tessoran gateway install --force "
    ">/dev/null 2>&1 || true; tessoran gateway restart >/dev/null 2>&1 || tessoran gateway start "
    ">/dev/null 2>&1 || true; tessoran gateway status >/dev/null 2>&1 || true";

// Puts the remote configuration file in shape.
Result<void> normalize_remote_config(
    const records::RemoteTessoranConnectionRequest& remote,
    const exec::SshHostContext& context = exec::SshHostContext::current());

// The connection fields of a remote install request, its target system left out.
records::RemoteTessoranConnectionRequest clone_prepare_runtime_request(
    const records::StartRemoteInstallRequest& request);

}  // namespace studio::install
