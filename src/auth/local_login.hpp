#pragma once

// A model-provider login of the runtime CLI on this machine, run in a pseudo-terminal so that the
// CLI talks as it does to a person, relayed both ways: what it prints goes into the session, what
// the user submits is typed into it followed by a carriage return.

#include <optional>
#include <string>
#include <vector>

#include "auth/login_session.hpp"
#include "common/result.hpp"
#include "common/text_channel.hpp"

namespace studio::auth {

// The terminal of a local login: 50 rows of 180 columns.
inline constexpr int kLocalLoginRows = 50;
inline constexpr int kLocalLoginColumns = 180;

// Runs the located runtime CLI with `args` (as validate_login_request built them) on a new
// pseudo-terminal with TERM=xterm-256color, NO_COLOR=1 and the child PATH, after ending stale
// logins that hold the CLI's callback port (provider logins only). Returns when the CLI has exited
// (success for exit code 0, else "local auth login failed (exit code: N)"), or once the session
// is finished with success, after killing the CLI. `input` (provider logins) delivers the user's
// texts. All remaining output is applied to the session before it returns; output that something
// the CLI left running still writes is read only until 300 ms of silence.
Result<void> run_local_login_in_pty(const std::vector<std::string>& args,
                                    const SharedLoginSession& session,
                                    std::optional<TextReceiver> input);

}  // namespace studio::auth
