#pragma once

// Running commands on a remote host over an open session, and the one quoting rule for every text
// placed into a remote shell command.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::ssh {

// What one remote command left behind, exactly as received (valid UTF-8, not trimmed).
struct RemoteCommandOutput {
  std::string stdout_text;
  std::string stderr_text;  // always empty after a pseudo-terminal run
  // The status the server reported; 128 + the signal's number when the command was killed.
  std::int32_t exit_status = 0;
};

// Runs `command` exactly as written, without a pseudo-terminal; the command's standard input is
// at end-of-file from the start. A non-zero exit status is not a failure here; the callers judge.
// Other commands may run on the same session meanwhile. Each wait lasts at most the session
// time-out: output silent that long fails the read.
Result<RemoteCommandOutput> run_remote_command(const SshSession& session, std::string_view command);

enum class RemoteStream { standard_output, standard_error };

// Runs `command` like run_remote_command but hands its output over as it arrives: `on_output` gets
// each piece read (at most 4096 bytes of one stream, raw bytes that may split a character), and
// `on_idle` is called after every pass that found nothing to read, before pausing `idle_pause`.
// Ends when the command's output has ended and its channel closed, with the exit status. Only the
// channel's opening, start and closing are bound by the session's time-out: a command may run and
// stay silent for any length of time. While it is silent keepalives go out, and a link that
// answers nothing for the session time-out ends the run ("failed to read remote stdout: the
// connection to <host:port> stopped answering: ...").
Result<std::int32_t> run_remote_command_streaming(
    const SshSession& session, std::string_view command,
    const std::function<void(RemoteStream, std::string_view)>& on_output,
    const std::function<void()>& on_idle,
    std::chrono::milliseconds idle_pause = std::chrono::milliseconds(80));

// Runs `command` in a login shell of bash (TERM=dumb, NO_COLOR=1) on an "xterm" pseudo-terminal of
// 240 by 80; both streams arrive together in `stdout_text`.
Result<RemoteCommandOutput> run_remote_command_in_pty(const SshSession& session,
                                                      std::string_view command);

// The remote user's home folder, on a session of its own (40 seconds).
Result<std::string> resolve_remote_home(const records::RemoteTessoranConnectionRequest& connection);

// `text` as one POSIX shell word: in single quotes, each single quote written as '"'"'.
std::string shell_single_quote(std::string_view text);
std::vector<std::string> shell_quote_args(const std::vector<std::string>& args);
std::vector<std::string> shell_quote_owned_args(std::vector<std::string>&& args);

// "<head> (exit code: N): <standard error, trimmed>", without ": …" when standard error is blank:
// how a remote command that ended non-zero is reported.
std::string remote_failure_text(std::string_view head, const RemoteCommandOutput& output);

std::string remote_exit_status_error(std::string_view cause);
std::string close_channel_error(std::string_view cause);

// The number of a signal as SSH names it ("KILL", "TERM", ...), 0 when the name is not known.
int signal_number(std::string_view name);

}  // namespace studio::ssh
