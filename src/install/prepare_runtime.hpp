#pragma once

// Making an instance's runtime ready: on this machine through ensure_local_runtime, on a remote
// host by putting its configuration file in shape and running one fixed shell line over SSH.

#include <optional>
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

// The remote line without the gateway: the same presence check, repair and a status query.
inline constexpr std::string_view kRemoteRuntimeScript =
    "if ! command -v tessoran >/dev/null 2>&1; then echo 'tessoran not found' >&2; exit 1; fi; "
    "tessoran doctor --repair >/dev/null 2>&1 || true; tessoran status >/dev/null 2>&1 || true";

// The answer for a successful preparation: runtimeReady true, gatewayReady = `ensure_gateway`,
// and the message for this machine or a remote host.
records::PrepareTessoranRuntimeResponse prepared_response(bool ensure_gateway, bool remote);

// Reads the remote configuration file, removes the onboarding keys and writes the gateway
// defaults; writes it back (with the remote writer's backup copy) only when that changed
// something. An unreadable document is never overwritten: "failed to parse remote tessoran
// config: <parser message>".
Result<void> normalize_remote_config(
    const records::RemoteTessoranConnectionRequest& remote,
    const exec::SshHostContext& context = exec::SshHostContext::current());

// Prepares the runtime (and, with `ensure_gateway`, its gateway) on this machine when `remote` is
// absent, else on that host; the first failure's text is the answer.
Result<records::PrepareTessoranRuntimeResponse> prepare_runtime(
    bool ensure_gateway, const std::optional<records::RemoteTessoranConnectionRequest>& remote,
    const exec::SshHostContext& context = exec::SshHostContext::current());

// The connection fields of a remote install request, its target system left out.
records::RemoteTessoranConnectionRequest clone_prepare_runtime_request(
    const records::StartRemoteInstallRequest& request);

}  // namespace studio::install
