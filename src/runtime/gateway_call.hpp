#pragma once

// Remote procedure calls to the runtime's gateway, made by the runtime CLI (`tessoran gateway
// call`) on this machine or on a remote host, answering the JSON the CLI printed.

#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// Calls `method` with `params` through the CLI on this machine and answers the printed value
// (its `result` member when it has one). A failed run answers its output shortened to the lines
// that explain the failure; output without JSON answers the JSON extraction's text.
Result<nlohmann::json> call_gateway_local(std::string_view method, const nlohmann::json& params);

// The same through the CLI on the session's host. The session's time-out bounds every wait for
// output, so the caller opens it with at least gateway_remote_session_timeout(params). A non-zero
// exit answers the shortened output, or "remote gateway call failed (exit code: {})" when nothing
// is left of it.
Result<nlohmann::json> call_gateway_remote(const ssh::SshSession& session, std::string_view method,
                                           const nlohmann::json& params);

// Opens a session of its own to the instance, long enough for the call (see
// gateway_remote_session_timeout), and makes the call over it.
Result<nlohmann::json> call_gateway_on_host(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view method,
    const nlohmann::json& params);

// The remote command text: tessoran gateway call --json --timeout <ms> --params '<json>'
// '<method>'. Fails with "failed to serialize remote gateway params: {}".
Result<std::string> remote_gateway_call_command(std::string_view method,
                                                const nlohmann::json& params);

}  // namespace studio::runtime
