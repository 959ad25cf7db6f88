#include "ssh/command.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "ssh/internal.hpp"

namespace studio::ssh {

using detail::Channel;
using detail::library_error;
using detail::open_channel;

namespace {

// Reads one stream of the channel to its end as UTF-8 text.
Result<std::string> read_stream(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel, int stream) {
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t n = libssh2_channel_read_ex(channel, stream, buffer.data(), buffer.size());
    if (n == 0)
      break;
    if (n < 0)
      return fail(library_error(session));
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text))
    return fail("the output is not valid UTF-8 text");
  return text;
}

Result<void> start_command(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel,
                           std::string_view command) {
  if (auto started = detail::exec_command(session, channel, command); !started) {
    return fail(fmt::format("failed to run remote command: {}", started.error()));
  }
  return {};
}

Result<std::int32_t> finish(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  if (auto closed = detail::wait_channel_closed(session, channel); !closed) {
    return fail(close_channel_error(closed.error()));
  }
  auto status = detail::channel_exit_status(session, channel);
  if (!status) {
    return fail(remote_exit_status_error(status.error()));
  }
  return *status;
}

}  // namespace

namespace detail {

Channel::~Channel() {
  libssh2_channel_free(channel_);
}

Result<std::unique_ptr<Channel>> open_channel(const std::shared_ptr<SshSession::State>& state) {
  LIBSSH2_CHANNEL* channel = libssh2_channel_open_ex(
      state->session, "session", sizeof "session" - 1, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
      LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
  if (channel == nullptr) {
    return fail(fmt::format("failed to open ssh channel: {}", library_error(state->session)));
  }
  return std::make_unique<Channel>(state, channel);
}

Result<void> prepare_pty(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  // Merging before the terminal request and the terminal before the command: the server decides
  // how the streams travel when the command starts.
  if (libssh2_channel_handle_extended_data2(channel, LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE) != 0) {
    return fail(
        fmt::format("failed to configure ssh extended data handling: {}", library_error(session)));
  }
  if (libssh2_channel_request_pty_ex(channel, "xterm", sizeof "xterm" - 1, nullptr, 0, 240, 80, 0,
                                     0) != 0) {
    return fail(fmt::format("failed to request ssh pty: {}", library_error(session)));
  }
  return {};
}

Result<void> exec_command(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel,
                          std::string_view command) {
  if (libssh2_channel_process_startup(channel, "exec", sizeof "exec" - 1, command.data(),
                                      static_cast<unsigned>(command.size())) != 0) {
    return fail(library_error(session));
  }
  return {};
}

Result<void> wait_channel_closed(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  if (libssh2_channel_wait_closed(channel) != 0) {
    return fail(library_error(session));
  }
  return {};
}

Result<std::int32_t> channel_exit_status(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  // The server reports status 0 for a command that a signal ended; the signal's name is the only
  // sign of it.
  char* signal = nullptr;
  std::size_t signal_length = 0;
  if (libssh2_channel_get_exit_signal(channel, &signal, &signal_length, nullptr, nullptr, nullptr,
                                      nullptr) != 0) {
    return fail(library_error(session));
  }
  if (signal != nullptr) {
    std::string name(signal, signal_length);
    libssh2_free(session, signal);
    if (!name.empty()) {
      return 128 + signal_number(name);
    }
  }
  return libssh2_channel_get_exit_status(channel);
}

}  // namespace detail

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
  if (name.starts_with("SIG"))
    name.remove_prefix(3);
  for (const auto& [word, number] : kSignals) {
    if (word == name)
      return number;
  }
  return 0;
}

std::string remote_failure_text(std::string_view head, const RemoteCommandOutput& output) {
  std::string text = fmt::format("{} (exit code: {})", head, output.exit_status);
  std::string_view error = trim_white_space(output.stderr_text);
  return error.empty() ? text : fmt::format("{}: {}", text, error);
}

std::string remote_exit_status_error(std::string_view cause) {
  return fmt::format("failed to read remote exit status: {}", cause);
}

std::string close_channel_error(std::string_view cause) {
  return fmt::format("failed to close ssh channel: {}", cause);
}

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

std::vector<std::string> shell_quote_owned_args(std::vector<std::string>&& args) {
  for (auto& arg : args)
    arg = shell_single_quote(arg);
  return std::move(args);
}

namespace {

// Reads both output streams of a started command without blocking, handing each piece to
// `on_output`, until the command's output has ended. Both streams are served in every pass, so a
// command that floods one of them never stalls waiting for the other to be read. Between passes
// that found nothing it waits on the socket: at most `idle_wait` before `on_idle` is called (when
// given), and with no `on_idle` at most the session time-out in all, which ends the run as a
// failed read.
Result<void> drain_output(SshSession::State& state, LIBSSH2_CHANNEL* raw,
                          const std::function<void(RemoteStream, std::string_view)>& on_output,
                          const std::function<void()>* on_idle,
                          std::chrono::milliseconds idle_wait) {
  LIBSSH2_SESSION* ssh = state.session;
  // Reading without blocking lets one thread serve both streams and notice silence; the session
  // goes back to blocking on every way out, as its other users expect.
  libssh2_session_set_blocking(ssh, 0);
  struct BlockingAgain {
    LIBSSH2_SESSION* ssh;
    ~BlockingAgain() { libssh2_session_set_blocking(ssh, 1); }
  } blocking_again{ssh};

  std::array<char, 4096> buffer{};
  // True when data came; a read error is the failure text.
  auto read_once = [&](RemoteStream stream) -> Result<bool> {
    const int id = stream == RemoteStream::standard_output ? 0 : SSH_EXTENDED_DATA_STDERR;
    ssize_t n = libssh2_channel_read_ex(raw, id, buffer.data(), buffer.size());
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
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    auto out = read_once(RemoteStream::standard_output);
    if (!out)
      return fail(out.error());
    auto err = read_once(RemoteStream::standard_error);
    if (!err)
      return fail(err.error());
    if (*out || *err) {
      quiet_since = std::chrono::steady_clock::now();
      continue;
    }
    // Only after a pass that found nothing: end of file is then certain to leave nothing unread.
    if (libssh2_channel_eof(raw) == 1)
      break;
    if (on_idle != nullptr) {
      (*on_idle)();
      detail::wait_for_session(state, idle_wait);
      continue;
    }
    auto left = state.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - quiet_since);
    if (left.count() <= 0 || !detail::wait_for_session(state, left)) {
      return fail(fmt::format(
          "failed to read remote stdout: no output from the remote command within {} ms",
          state.timeout.count()));
    }
  }
  return {};
}

}  // namespace

Result<RemoteCommandOutput> run_remote_command(const SshSession& session,
                                               std::string_view command) {
  const auto& state = session.state();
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
  auto drained = drain_output(
      *state, raw,
      [&](RemoteStream stream, std::string_view bytes) {
        (stream == RemoteStream::standard_output ? output.stdout_text : output.stderr_text)
            .append(bytes);
      },
      nullptr, {});
  if (!drained)
    return fail(drained.error());
  if (!is_valid_utf8(output.stdout_text))
    return fail("failed to read remote stdout: the output is not valid UTF-8 text");
  if (!is_valid_utf8(output.stderr_text))
    return fail("failed to read remote stderr: the output is not valid UTF-8 text");
  auto status = finish(ssh, raw);
  if (!status)
    return fail(status.error());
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
  if (auto drained = drain_output(*state, raw, on_output, &on_idle, idle_pause); !drained)
    return fail(drained.error());
  return finish(ssh, raw);
}

Result<RemoteCommandOutput> run_remote_command_in_pty(const SshSession& session,
                                                      std::string_view command) {
  std::string wrapped = "TERM=dumb NO_COLOR=1 bash -lc " + shell_single_quote(command);
  const auto& state = session.state();
  std::lock_guard lock(state->lock);
  LIBSSH2_SESSION* ssh = state->session;
  auto channel = open_channel(state);
  if (!channel)
    return fail(channel.error());
  LIBSSH2_CHANNEL* raw = (*channel)->get();
  if (auto terminal = detail::prepare_pty(ssh, raw); !terminal)
    return fail(terminal.error());
  if (auto started = start_command(ssh, raw, wrapped); !started)
    return fail(started.error());

  auto out = read_stream(ssh, raw, 0);
  if (!out)
    return fail(fmt::format("failed to read remote stdout: {}", out.error()));
  auto status = finish(ssh, raw);
  if (!status)
    return fail(status.error());
  return RemoteCommandOutput{std::move(*out), {}, *status};
}

Result<std::string> resolve_remote_home(
    const records::RemoteTessoranConnectionRequest& connection) {
  auto session = open_ssh_session(connection, kSshTimeout);
  if (!session)
    return fail(session.error());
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
  if (home.empty())
    return fail("remote home directory is empty");
  return std::string(home);
}

}  // namespace studio::ssh
