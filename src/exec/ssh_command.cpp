/*
 * Runs commands on a remote host over an SshSession's libssh2 session. Each runner holds the
 * session state's lock for the whole exchange, opens a session channel, starts the command with an
 * exec request, reads the output, then waits for the channel to close before it takes the exit
 * status. run_remote_command buffers both streams, run_remote_command_streaming hands pieces to a
 * callback without blocking, and run_remote_command_in_pty merges the streams under a
 * pseudo-terminal. The CLI and home-directory helpers build on the buffered runner, and the
 * quoting helpers let arguments be joined into one command line.
 */
#include "exec/ssh_command.hpp"

#include <fmt/format.h>

#include <array>
#include <thread>
#include <utility>

#include "common/utf8.hpp"
#include "exec/cli_output.hpp"
#include "exec/ssh_internal.hpp"
#include "exec/text_helpers.hpp"

namespace studio::exec {

using ssh_detail::library_error;

namespace {

// A channel and the session it lives on; the session stays alive while the channel does.
class Channel {
 public:
  Channel(std::shared_ptr<SshSession::State> state, LIBSSH2_CHANNEL* channel)
      : state_(std::move(state)), channel_(channel) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // The destructor body runs before state_ is released, so the channel is freed while its session
  // still exists.
  ~Channel() { libssh2_channel_free(channel_); }

  LIBSSH2_CHANNEL* get() const { return channel_; }

 private:
  std::shared_ptr<SshSession::State> state_;
  LIBSSH2_CHANNEL* channel_;
};

// True when utf8_sequence_length finds a complete sequence at every position; empty text counts as
// valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8_sequence_length(text, at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

// Reads one stream of the channel to its end as UTF-8 text.
Result<std::string> read_stream(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel, int stream) {
  // The whole stream is collected before the UTF-8 check, so a character split between two reads
  // is still accepted.
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t n = libssh2_channel_read_ex(channel, stream, buffer.data(), buffer.size());
    // A read of 0 is the end of this stream; a negative value is a libssh2 error, reported with
    // the session's last error text.
    if (n == 0)
      break;
    if (n < 0)
      return fail(library_error(session));
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!valid_utf8(text))
    return fail("the output is not valid UTF-8 text");
  return text;
}

Result<std::int32_t> exit_status_of(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  // The server reports status 0 for a command that a signal ended; the signal's name is the only
  // sign of it.
  char* signal = nullptr;
  std::size_t signal_length = 0;
  if (libssh2_channel_get_exit_signal(channel, &signal, &signal_length, nullptr, nullptr, nullptr,
                                      nullptr) != 0) {
    return fail(remote_exit_status_error(library_error(session)));
  }
  // For example "KILL" gives 128 + 9 = 137; a name missing from signal_number's table gives 128.
  if (signal != nullptr) {
    std::string name(signal, signal_length);
    // The name is copied before the buffer libssh2 handed out is released with libssh2_free.
    libssh2_free(session, signal);
    if (!name.empty())
      return 128 + signal_number(name);
  }
  return libssh2_channel_get_exit_status(channel);
}

Result<std::unique_ptr<Channel>> open_channel(const std::shared_ptr<SshSession::State>& state) {
  // The length leaves out the string's terminating zero, as the "exec" and "xterm" requests below
  // also do.
  LIBSSH2_CHANNEL* channel = libssh2_channel_open_ex(
      state->session, "session", sizeof "session" - 1, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
      LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
  if (channel == nullptr) {
    return fail(fmt::format("failed to open ssh channel: {}", library_error(state->session)));
  }
  return std::make_unique<Channel>(state, channel);
}

Result<void> start_command(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel,
                           std::string_view command) {
  if (libssh2_channel_process_startup(channel, "exec", sizeof "exec" - 1, command.data(),
                                      static_cast<unsigned>(command.size())) != 0) {
    return fail(fmt::format("failed to run remote command: {}", library_error(session)));
  }
  return {};
}

Result<std::int32_t> finish(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  // Waiting for the close first means the exit status is read only after the remote end has
  // finished.
  if (libssh2_channel_wait_closed(channel) != 0) {
    return fail(close_channel_error(library_error(session)));
  }
  return exit_status_of(session, channel);
}

}  // namespace

int signal_number(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, int>, 15> kSignals{{
      {"HUP", 1},
      {"INT", 2},
      {"QUIT", 3},
      {"ILL", 4},
      {"TRAP", 5},
      {"ABRT", 6},
      {"BUS", 7},
      {"FPE", 8},
      {"KILL", 9},
      {"USR1", 10},
      {"SEGV", 11},
      {"USR2", 12},
      {"PIPE", 13},
      {"ALRM", 14},
      {"TERM", 15},
  }};
  // "SIGTERM" and "TERM" both give 15; any name not in the table gives 0.
  if (name.starts_with("SIG"))
    name.remove_prefix(3);
  for (const auto& [word, number] : kSignals) {
    if (word == name)
      return number;
  }
  return 0;
}

std::string remote_exit_status_error(std::string_view cause) {
  return fmt::format("failed to read remote exit status: {}", cause);
}

std::string close_channel_error(std::string_view cause) {
  return fmt::format("failed to close ssh channel: {}", cause);
}

// Wraps the text in single quotes, inside which the shell keeps every byte literal. A quote is
// written as '"'"' (close, a double-quoted quote, reopen), so it's becomes 'it'"'"'s' and empty
// text becomes ''.
std::string shell_single_quote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::vector<std::string> shell_quote_args(const std::vector<std::string>& args) {
  std::vector<std::string> quoted;
  quoted.reserve(args.size());
  for (const auto& arg : args)
    quoted.push_back(shell_single_quote(arg));
  return quoted;
}

// Quotes the strings in place and returns the same vector, so no second vector is allocated.
std::vector<std::string> shell_quote_owned_args(std::vector<std::string>&& args) {
  for (auto& arg : args)
    arg = shell_single_quote(arg);
  return std::move(args);
}

Result<RemoteCommandOutput> run_remote_command(const SshSession& session,
                                               std::string_view command) {
  const auto& state = session.state();
  // The lock covers the whole exchange, and the channel, made after it, is freed before it is
  // released, so no other user of the session can interleave with this command.
  std::lock_guard lock(state->lock);
  LIBSSH2_SESSION* ssh = state->session;
  auto channel = open_channel(state);
  if (!channel)
    return fail(channel.error());
  LIBSSH2_CHANNEL* raw = (*channel)->get();
  if (auto started = start_command(ssh, raw, command); !started)
    return fail(started.error());
  // A command that reads its input must not wait for input that never comes.
  libssh2_channel_send_eof(raw);

  RemoteCommandOutput output;
  // Standard output is read to its end before standard error is read.
  auto out = read_stream(ssh, raw, 0);
  if (!out)
    return fail(fmt::format("failed to read remote stdout: {}", out.error()));
  auto err = read_stream(ssh, raw, SSH_EXTENDED_DATA_STDERR);
  if (!err)
    return fail(fmt::format("failed to read remote stderr: {}", err.error()));
  auto status = finish(ssh, raw);
  if (!status)
    return fail(status.error());
  // The output is filled only after every step has succeeded, so a failure returns no partial
  // text.
  output.stdout_text = std::move(*out);
  output.stderr_text = std::move(*err);
  output.exit_status = *status;
  return output;
}

Result<std::int32_t> run_remote_command_streaming(
    const SshSession& session, std::string_view command,
    const std::function<void(RemoteStream, std::string_view)>& on_output,
    const std::function<void()>& on_idle, std::chrono::milliseconds idle_pause) {
  const auto& state = session.state();
  std::lock_guard lock(state->lock);
  LIBSSH2_SESSION* ssh = state->session;
  auto channel = open_channel(state);
  if (!channel)
    return fail(channel.error());
  LIBSSH2_CHANNEL* raw = (*channel)->get();
  if (auto started = start_command(ssh, raw, command); !started)
    return fail(started.error());
  libssh2_channel_send_eof(raw);

  // Reading without blocking lets one thread serve both streams and notice silence; the session
  // goes back to blocking on every way out, as its other users expect.
  libssh2_session_set_blocking(ssh, 0);
  struct BlockingAgain {
    LIBSSH2_SESSION* ssh;
    ~BlockingAgain() { libssh2_session_set_blocking(ssh, 1); }
  } blocking_again{ssh};

  // One buffer serves both streams, so the view given to on_output is valid only during that call.
  // The pieces are raw bytes that are not checked as UTF-8, and a character may be split between
  // two calls.
  std::array<char, 4096> buffer{};
  // True when data came; a read error is the failure text.
  auto read_once = [&](RemoteStream stream) -> Result<bool> {
    const int id = stream == RemoteStream::standard_output ? 0 : SSH_EXTENDED_DATA_STDERR;
    ssize_t n = libssh2_channel_read_ex(raw, id, buffer.data(), buffer.size());
    // EAGAIN (nothing waiting yet) and 0 both count as no data for this pass.
    if (n == LIBSSH2_ERROR_EAGAIN || n == 0)
      return false;
    if (n < 0) {
      return fail(fmt::format("failed to read remote {}: {}",
                              stream == RemoteStream::standard_output ? "stdout" : "stderr",
                              library_error(ssh)));
    }
    on_output(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    return true;
  };
  for (;;) {
    auto out = read_once(RemoteStream::standard_output);
    if (!out)
      return fail(out.error());
    auto err = read_once(RemoteStream::standard_error);
    if (!err)
      return fail(err.error());
    // Any data starts another pass at once; on_idle and the pause happen only when both streams
    // were empty.
    if (*out || *err)
      continue;
    // Only after a pass that found nothing: end of file is then certain to leave nothing unread.
    if (libssh2_channel_eof(raw) == 1)
      break;
    on_idle();
    std::this_thread::sleep_for(idle_pause);
  }
  // finish needs blocking mode: in non-blocking mode waiting for the close would return EAGAIN,
  // which finish treats as a failure.
  libssh2_session_set_blocking(ssh, 1);
  return finish(ssh, raw);
}

Result<RemoteCommandOutput> run_remote_command_in_pty(const SshSession& session,
                                                      std::string_view command) {
  // TERM=dumb and NO_COLOR=1 apply only to the bash that runs the command as a login shell; the
  // command is single-quoted so that it reaches bash as one argument.
  std::string wrapped = "TERM=dumb NO_COLOR=1 bash -lc " + shell_single_quote(command);
  const auto& state = session.state();
  std::lock_guard lock(state->lock);
  LIBSSH2_SESSION* ssh = state->session;
  auto channel = open_channel(state);
  if (!channel)
    return fail(channel.error());
  LIBSSH2_CHANNEL* raw = (*channel)->get();
  // Merging before the terminal request and the terminal before the command: the server decides
  // how the streams travel when the command starts.
  if (libssh2_channel_handle_extended_data2(raw, LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE) != 0) {
    return fail(
        fmt::format("failed to configure ssh extended data handling: {}", library_error(ssh)));
  }
  // A terminal of type xterm, 240 columns by 80 rows, with no mode settings.
  if (libssh2_channel_request_pty_ex(raw, "xterm", sizeof "xterm" - 1, nullptr, 0, 240, 80, 0, 0) !=
      0) {
    return fail(fmt::format("failed to request ssh pty: {}", library_error(ssh)));
  }
  if (auto started = start_command(ssh, raw, wrapped); !started)
    return fail(started.error());

  // With the streams merged, only stream 0 carries data, so stderr_text stays empty; unlike the
  // other runners, this one sends no end of file.
  auto out = read_stream(ssh, raw, 0);
  if (!out)
    return fail(fmt::format("failed to read remote stdout: {}", out.error()));
  auto status = finish(ssh, raw);
  if (!status)
    return fail(status.error());
  return RemoteCommandOutput{std::move(*out), {}, *status};
}

Result<std::string> run_remote_tessoran_cli(const SshSession& session,
                                            const std::vector<std::string>& args) {
  // Only the arguments are quoted; the program name is fixed.
  std::string command = "tessoran";
  for (const auto& word : shell_quote_args(args))
    command += " " + word;
  auto output = run_remote_command(session, command);
  if (!output)
    return fail(output.error());

  std::string out = normalize_cli_output(output->stdout_text);
  std::string err = normalize_cli_output(output->stderr_text);
  // Non-empty outputs are joined by a line feed, stdout first: "a" and "b" give "a\nb".
  std::string combined = err.empty() ? out : out.empty() ? err : out + "\n" + err;
  std::string trimmed(trim_white_space(combined));
  // On exit status 0 the text is returned even when part of it came from standard error.
  if (output->exit_status == 0)
    return trimmed;
  if (trimmed.empty()) {
    return fail(fmt::format("remote tessoran command failed (exit code: {})", output->exit_status));
  }
  return fail(fmt::format("remote tessoran command failed (exit code: {}). {}", output->exit_status,
                          trimmed));
}

Result<std::string> resolve_remote_home(const records::RemoteTessoranConnectionRequest& connection,
                                        const SshHostContext& context) {
  // The session is its own, opened with kSshTimeout and released when this function returns.
  auto session = open_ssh_session(connection, kSshTimeout, context);
  if (!session)
    return fail(session.error());
  // printf without a line feed prints $HOME exactly; the output is still trimmed below.
  auto output = run_remote_command(*session, "printf '%s' \"$HOME\"");
  if (!output)
    return fail(output.error());
  if (output->exit_status != 0) {
    std::string_view err = trim_white_space(output->stderr_text);
    if (err.empty()) {
      return fail(fmt::format("failed to resolve remote home directory (exit code: {})",
                              output->exit_status));
    }
    return fail(fmt::format("failed to resolve remote home directory (exit code: {}): {}",
                            output->exit_status, err));
  }
  std::string_view home = trim_white_space(output->stdout_text);
  // An unset or blank $HOME on the remote side prints nothing and ends here.
  if (home.empty())
    return fail("remote home directory is empty");
  return std::string(home);
}

}  // namespace studio::exec
