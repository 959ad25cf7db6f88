#pragma once

// Model-provider logins of the runtime CLI on a remote host, run over SSH on a pseudo-terminal:
// what the CLI prints goes into the session line by line, what the user submits is typed into it.
// A browser login first frees the CLI's callback port on the host from a leftover login.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/login_session.hpp"
#include "common/result.hpp"
#include "common/text_channel.hpp"
#include "records/shared.hpp"

namespace studio::auth {

// Runs `command_text` (login_command_text) as "TERM=dumb NO_COLOR=1 bash -lc '<text>'" on a
// remote "xterm" terminal of 240 by 80 over its own session (40 s). Lines are applied to the
// session at each line feed (decoded as UTF-8 across reads, bad bytes as U+FFFD), the rest after
// the output ends; each input text is written followed by "\r". Returns once the command has
// ended: success for exit status 0, else "remote auth login failed (exit code: N)", or the step's
// failure text ("failed to ... remote auth login ...: <cause>", or the session's own).
Result<void> run_remote_login_in_pty(const records::RemoteTessoranConnectionRequest& connection,
                                     std::string_view command_text,
                                     const SharedLoginSession& session,
                                     std::optional<TextReceiver> input);

// Ends, on the host, the processes listening on `port` whose command line is a login of the
// runtime CLI (lsof, ps, kill -9 over a session of its own); others, a gateway among them, are
// left alone. Fails with the session's or a command's text, or "failed to inspect remote callback
// port <port>[: <detail>]" when lsof fails.
Result<void> release_remote_callback_port(
    const records::RemoteTessoranConnectionRequest& connection, std::uint16_t port);

// A browser login on the host: frees `callback_port` when given, marks the session running with
// the message that the browser will open, then runs the login in a remote pseudo-terminal.
Result<void> run_remote_oauth_login(const records::RemoteTessoranConnectionRequest& connection,
                                    std::string_view command_text,
                                    std::optional<std::uint16_t> callback_port,
                                    const SharedLoginSession& session,
                                    std::optional<TextReceiver> input);

}  // namespace studio::auth
