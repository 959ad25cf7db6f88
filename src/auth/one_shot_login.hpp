#pragma once

// The one-shot model-provider login: one call runs the runtime CLI's login to its end and reports
// the outcome, without a login session.

#include <chrono>

#include "auth/auth_records.hpp"
#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::auth {

// How long the hidden login on this machine may run before it is stopped.
inline constexpr std::chrono::seconds kOneShotLoginLimit = std::chrono::minutes(10);

// On this machine: the login runs hidden (at most 10 minutes) and answers its outcome with the
// collected output; when the CLI asks for an interactive terminal, or cannot be run, a terminal
// window runs the login instead. On a remote host with a non-zero `remoteTunnelPort`: a terminal
// window holds an SSH session that forwards that port from this machine's loopback address;
// otherwise the login runs over SSH without a terminal. Failures of the request, the terminal
// builders, the window and the SSH session are the error text; a failed login is an answer.
// A hidden login still running after `limit` is stopped with what it started and answers as a
// failed login: "OAuth login failed: " and run_limit_error's text.
Result<records::CommandOutputResponse> run_model_auth_login(
    const records::RunModelAuthLoginRequest& request,
    std::chrono::seconds limit = kOneShotLoginLimit);

}  // namespace studio::auth
