#pragma once

// Starting a login session: the command checks the request, registers the session and answers at
// once; a detached worker thread runs the login and records its outcome.

#include "auth/auth_records.hpp"
#include "common/result.hpp"

namespace studio::auth {

// Checks, in order: the login mode ("provider" when absent, else exactly "provider" or
// "github-copilot"), a provider id (in both modes), validate_login_request. Then registers a new
// session, gives a provider login an input channel in the input store (and, on a remote host, a
// loopback callback listener on `remoteTunnelPort`, 1455 when absent, none for 0), and starts the
// worker: the login on this machine in a pseudo-terminal, or on the remote host over SSH. The
// worker always finishes the session: "Model auth login command completed." when the login
// succeeded, else the failure text; then it removes the input-store entry. A worker that cannot
// start finishes the session with "failed to start model auth login session thread: <cause>",
// which is also the answer.
Result<records::StartModelAuthLoginSessionResponse> start_model_auth_login_session(
    const records::RunModelAuthLoginRequest& request);

}  // namespace studio::auth
