#include "ssh/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "ssh/internal.hpp"
#include "ssh/scp.hpp"

namespace studio::ssh {

using detail::Channel;
using detail::Clock;
using detail::judge;
using detail::library_error;
using detail::open_channel;
using detail::Try;

namespace {

Result<void> start_command(Channel& channel, std::string_view command) {
  if (auto started = detail::exec_command(channel, command); !started) {
    return fail(fmt::format("failed to run remote command: {}", started.error()));
  }
  return {};
}

Result<std::int32_t> finish(Channel& channel) {
  if (auto closed = detail::wait_channel_closed(channel); !closed) {
    return fail(close_channel_error(closed.error()));
  }
  auto status = detail::channel_exit_status(channel);
  if (!status) {
    return fail(remote_exit_status_error(status.error()));
  }
  return *status;
}

}  // namespace

namespace detail {

Channel::~Channel() {
  // A closed channel frees at once; one the server has not closed waits a little for its answer,
  // and the session's end frees whatever is left.
  // A link that stopped answering gets one try only.
  auto wait =
      detail::keepalives_unanswered(*state_)
          ? std::chrono::milliseconds(0)
          : std::min<std::chrono::milliseconds>(state_->timeout, std::chrono::milliseconds(1000));
  auto deadline = Clock::now() + wait;
  (void)call_until_done(*state_, deadline,
                        [&](LIBSSH2_SESSION*) { return judge(libssh2_channel_free(channel_)); });
}

Result<std::unique_ptr<Channel>> open_channel(const std::shared_ptr<SshSession::State>& state) {
  std::lock_guard opening(state->opening);
  LIBSSH2_CHANNEL* channel = nullptr;
  auto opened = call_until_done(*state, deadline_from_now(*state), [&](LIBSSH2_SESSION* ssh) {
    channel = libssh2_channel_open_ex(ssh, "session", sizeof "session" - 1,
                                      LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                      LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
    if (channel != nullptr)
      return Try::done;
    return libssh2_session_last_errno(ssh) == LIBSSH2_ERROR_EAGAIN ? Try::again : Try::failed;
  });
  if (!opened) {
    return fail(fmt::format("failed to open ssh channel: {}", opened.error()));
  }
  return std::make_unique<Channel>(state, channel);
}

Result<void> prepare_pty(Channel& channel) {
  auto& state = *channel.state();
  LIBSSH2_CHANNEL* raw = channel.get();
  std::lock_guard opening(state.opening);
  // Merging before the terminal request and the terminal before the command: the server decides
  // how the streams travel when the command starts.
  if (auto merged = call_until_done(state, deadline_from_now(state),
                                    [&](LIBSSH2_SESSION*) {
                                      return judge(libssh2_channel_handle_extended_data2(
                                          raw, LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE));
                                    });
      !merged) {
    return fail(fmt::format("failed to configure ssh extended data handling: {}", merged.error()));
  }
  if (auto terminal =
          call_until_done(state, deadline_from_now(state),
                          [&](LIBSSH2_SESSION*) {
                            return judge(libssh2_channel_request_pty_ex(
                                raw, "xterm", sizeof "xterm" - 1, nullptr, 0, 240, 80, 0, 0));
                          });
      !terminal) {
    return fail(fmt::format("failed to request ssh pty: {}", terminal.error()));
  }
  return {};
}

Result<void> exec_command(Channel& channel, std::string_view command) {
  std::lock_guard opening(channel.state()->opening);
  return call_until_done(
      *channel.state(), deadline_from_now(*channel.state()), [&](LIBSSH2_SESSION*) {
        return judge(libssh2_channel_process_startup(channel.get(), "exec", sizeof "exec" - 1,
                                                     command.data(),
                                                     static_cast<unsigned>(command.size())));
      });
}

Result<void> send_eof(Channel& channel) {
  return call_until_done(
      *channel.state(), deadline_from_now(*channel.state()),
      [&](LIBSSH2_SESSION*) { return judge(libssh2_channel_send_eof(channel.get())); });
}

Result<void> wait_channel_closed(Channel& channel) {
  return call_until_done(
      *channel.state(), deadline_from_now(*channel.state()),
      [&](LIBSSH2_SESSION*) { return judge(libssh2_channel_wait_closed(channel.get())); });
}

Result<std::int32_t> channel_exit_status(Channel& channel) {
  auto& state = *channel.state();
  std::lock_guard lock(state.lock);
  // The server reports status 0 for a command that a signal ended; the signal's name is the only
  // sign of it.
  char* signal = nullptr;
  std::size_t signal_length = 0;
  if (libssh2_channel_get_exit_signal(channel.get(), &signal, &signal_length, nullptr, nullptr,
                                      nullptr, nullptr) != 0) {
    return fail(library_error(state.session));
  }
  if (signal != nullptr) {
    std::string name(signal, signal_length);
    libssh2_free(state.session, signal);
    if (!name.empty()) {
      return 128 + signal_number(name);
    }
  }
  return libssh2_channel_get_exit_status(channel.get());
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
// command that floods one of them never stalls waiting for the other to be read. The session's
// lock is held for one pass at a time, so other commands on the session go on in between. Between
// passes that found nothing it waits: with `on_idle`, a pause of `idle_wait` before calling it
// again, and a link that stopped answering keepalives for the session time-out ends the run;
// without `on_idle`, for the server, at most the session time-out since the last output in all,
// which ends the run as a failed read.
Result<void> drain_output(Channel& channel,
                          const std::function<void(RemoteStream, std::string_view)>& on_output,
                          const std::function<void()>* on_idle,
                          std::chrono::milliseconds idle_wait) {
  auto& state = *channel.state();
  LIBSSH2_CHANNEL* raw = channel.get();
  std::array<char, 4096> buffer{};
  bool ended = false;
  // The failure text of a read, set in the pass that fails.
  std::string failed_read;
  // The pieces read in one pass, handed over after the lock is let go.
  std::vector<std::pair<RemoteStream, std::string>> pieces;
  auto pass = [&](LIBSSH2_SESSION*) {
    for (RemoteStream stream : {RemoteStream::standard_output, RemoteStream::standard_error}) {
      const int id = stream == RemoteStream::standard_output ? 0 : SSH_EXTENDED_DATA_STDERR;
      ssize_t n = libssh2_channel_read_ex(raw, id, buffer.data(), buffer.size());
      if (n == LIBSSH2_ERROR_EAGAIN || n == 0)
        continue;
      if (n < 0) {
        failed_read = stream == RemoteStream::standard_output ? "stdout" : "stderr";
        return Try::failed;
      }
      pieces.emplace_back(stream, std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (!pieces.empty())
      return Try::done;
    // Only after a pass that found nothing: end of file is then certain to leave nothing unread.
    if (libssh2_channel_eof(raw) == 1) {
      ended = true;
      return Try::done;
    }
    return Try::again;
  };
  auto quiet_since = Clock::now();
  auto last_keepalive = Clock::now();
  for (;;) {
    auto quiet_deadline = quiet_since + state.timeout;
    detail::Heard heard = 0;
    auto found = detail::try_call(
        state, on_idle != nullptr ? Clock::now() + state.timeout : quiet_deadline, pass, &heard);
    if (!found) {
      if (failed_read.empty())
        return fail(fmt::format("failed to read remote stdout: {}", found.error()));
      return fail(fmt::format("failed to read remote {}: {}", failed_read, found.error()));
    }
    for (const auto& [stream, bytes] : pieces)
      on_output(stream, bytes);
    if (!pieces.empty()) {
      pieces.clear();
      quiet_since = Clock::now();
      continue;
    }
    if (ended)
      break;
    if (Clock::now() - last_keepalive >= std::chrono::milliseconds(200)) {
      last_keepalive = Clock::now();
      if (auto alive = detail::keep_link_alive(state); !alive && on_idle != nullptr) {
        return fail(fmt::format("failed to read remote stdout: {}", alive.error()));
      }
    }
    if (on_idle != nullptr) {
      (*on_idle)();
      std::this_thread::sleep_for(idle_wait);
      continue;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(quiet_deadline - Clock::now());
    if (left.count() <= 0) {
      if (detail::keepalives_unanswered(state))
        return fail(fmt::format("failed to read remote stdout: {}", detail::link_lost_text(state)));
      return fail(fmt::format(
          "failed to read remote stdout: no output from the remote command within {} ms",
          state.timeout.count()));
    }
    detail::wait_for_server(state, heard, left);
  }
  return {};
}

// Opens a channel and starts `command` on it; with `pty`, on a terminal with both streams merged.
// A command without a terminal gets end-of-file on its input at once, so that one that reads it
// never waits for input that never comes.
// libssh2 sends no packet of more than 40000 bytes, so a longer command cannot travel in the
// request that starts it.
constexpr std::size_t kLongestCommandInRequest = 32768;

constexpr std::string_view kCommandFilePrefix = "/tmp/tessoran-studio-command-";

Result<std::string> command_sent_as_file(const SshSession& session, std::string_view command);

Result<std::unique_ptr<Channel>> start_on_channel(const SshSession& session,
                                                  std::string_view command, bool pty) {
  std::string as_file;
  if (command.size() > kLongestCommandInRequest) {
    auto sent = command_sent_as_file(session, command);
    if (!sent)
      return fail(fmt::format("failed to run remote command: {}", sent.error()));
    as_file = std::move(*sent);
    command = as_file;
  }
  auto channel = open_channel(session.state());
  if (!channel)
    return fail(channel.error());
  if (pty) {
    if (auto terminal = detail::prepare_pty(**channel); !terminal)
      return fail(terminal.error());
  }
  if (auto started = start_command(**channel, command); !started)
    return fail(started.error());
  if (!pty) {
    // Not a failure when it does not reach the server: the command may have ended already.
    (void)detail::send_eof(**channel);
  }
  return channel;
}

// Runs `command` to its end, collecting both streams as UTF-8 text.
Result<RemoteCommandOutput> collect(const SshSession& session, std::string_view command, bool pty) {
  auto channel = start_on_channel(session, command, pty);
  if (!channel)
    return fail(channel.error());
  RemoteCommandOutput output;
  auto drained = drain_output(
      **channel,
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
  auto status = finish(**channel);
  if (!status)
    return fail(status.error());
  output.exit_status = *status;
  return output;
}

// A command too long for its start request travels as a file: the host's mktemp makes a private
// file, SCP fills it, and the remote user's shell reads it with "." once its first line has
// removed it. The same text runs in the same shell, its standard input at end-of-file as before.
// Answers the short command that runs it.
Result<std::string> command_sent_as_file(const SshSession& session, std::string_view command) {
  auto failure = [&](std::string_view cause) {
    return fail(fmt::format("the command of {} bytes could not be sent as a file: {}",
                            command.size(), cause));
  };
  auto made = collect(session, fmt::format("mktemp {}XXXXXX", kCommandFilePrefix), false);
  if (!made)
    return failure(made.error());
  if (made->exit_status != 0)
    return failure(remote_failure_text("mktemp failed", *made));
  std::string path(trim_white_space(made->stdout_text));
  std::string_view rest =
      std::string_view(path).substr(std::min(path.size(), kCommandFilePrefix.size()));
  if (!path.starts_with(kCommandFilePrefix) || rest.empty() ||
      !std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      })) {
    return failure(fmt::format("mktemp gave an unexpected path '{}'", path));
  }
  std::string quoted = shell_single_quote(path);
  std::string script = fmt::format("rm -f {}\n{}\n", quoted, command);
  auto sent = [&]() -> Result<void> {
    auto upload = open_scp_upload(session, path, 0600, script.size());
    if (!upload)
      return fail(upload.error());
    if (auto written = upload->write(script); !written)
      return fail(written.error());
    return upload->finish();
  }();
  if (!sent) {
    (void)collect(session, "rm -f " + quoted, false);
    return failure(sent.error());
  }
  return ". " + quoted;
}

}  // namespace

Result<RemoteCommandOutput> run_remote_command(const SshSession& session,
                                               std::string_view command) {
  return collect(session, command, false);
}

Result<std::int32_t> run_remote_command_streaming(
    const SshSession& session, std::string_view command,
    const std::function<void(RemoteStream, std::string_view)>& on_output,
    const std::function<void()>& on_idle, std::chrono::milliseconds idle_pause) {
  auto channel = start_on_channel(session, command, false);
  if (!channel)
    return fail(channel.error());
  if (auto drained = drain_output(**channel, on_output, &on_idle, idle_pause); !drained)
    return fail(drained.error());
  return finish(**channel);
}

Result<RemoteCommandOutput> run_remote_command_in_pty(const SshSession& session,
                                                      std::string_view command) {
  auto output =
      collect(session, "TERM=dumb NO_COLOR=1 bash -lc " + shell_single_quote(command), true);
  if (!output)
    return fail(output.error());
  output->stderr_text.clear();
  return output;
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
