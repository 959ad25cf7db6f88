#pragma once

// The commands the interface polls and feeds a login session with.

#include "auth/auth_records.hpp"
#include "common/result.hpp"

namespace studio::auth {

// A snapshot of the session; "sessionId is required", "model auth login session not found: <id>",
// or a lock text.
Result<records::ModelAuthLoginSessionStatusResponse> get_login_session_status(
    const records::GetModelAuthLoginSessionStatusRequest& request);

// Hands the trimmed input to the login's runner, which types it into the login. "sessionId is
// required", "input is required", "model auth login session does not accept input" (no input
// channel: a copilot login, or one whose runner has returned), "failed to deliver input to model
// auth login session" (the runner has just returned), or the store's lock text.
Result<void> submit_login_session_input(
    const records::SubmitModelAuthLoginSessionInputRequest& request);

// Records the outcome the interface has confirmed by other means; the message is the given one
// trimmed, else "Model auth login completed." or "Model auth login stopped.". The login itself
// goes on (a local login ends at its next pass when this marks success).
Result<void> complete_login_session(const records::CompleteModelAuthLoginSessionRequest& request);

}  // namespace studio::auth
