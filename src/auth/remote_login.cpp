/*
 * Drives a model login of the runtime CLI on a remote host over SSH. run_remote_oauth_login first
 * clears a leftover listener from the callback port through release_remote_callback_port, marks
 * the shared session running, then hands over to run_remote_login_in_pty. That loop polls the
 * interactive channel, decodes its bytes into pending text and feeds whole lines to the session
 * through apply_login_output, while typing any submitted input into the terminal. Each public
 * function opens its own SSH session.
 */
#include "auth/remote_login.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "auth/login_output.hpp"
#include "auth/stale_login.hpp"
#include "common/text.hpp"
#include "common/utf8_stream.hpp"
#include "runtime/cli_output.hpp"
#include "ssh/command.hpp"
#include "ssh/interactive.hpp"
#include "ssh/session.hpp"

namespace studio::auth {

namespace {

using namespace std::chrono_literals;

// How long the loop sleeps after a pass that neither read output nor wrote input; a busy pass
// loops again at once.
constexpr auto kIdlePause = 80ms;

// Hands the pending output's complete lines to the session, keeping the unfinished rest.
void apply_complete_lines(LoginSession& session, std::string& pending) {
  std::size_t start = 0;
  // Each line is handed over without its line feed, and a carriage return before it stays. For
  // "a\nb\nc", "a" and "b" are applied and pending becomes "c".
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    apply_login_output(session, std::string_view(pending).substr(start, end - start));
  }
  // Erasing once after the loop, not per line, keeps the found offsets valid and moves the rest
  // only once.
  pending.erase(0, start);
}

bool digits_only(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<void> run_remote_login_in_pty(const records::RemoteTessoranConnectionRequest& connection,
                                     std::string_view command_text,
                                     const SharedLoginSession& session,
                                     std::optional<TextReceiver> input) {
  auto ssh_session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!ssh_session) {
    return fail(ssh_session.error());
  }
  // Single-quoting the whole command text keeps it one argument to bash -lc; the dumb terminal
  // type and NO_COLOR ask the CLI for plain output that line splitting can handle.
  std::string command = "TERM=dumb NO_COLOR=1 bash -lc " + ssh::shell_single_quote(command_text);
  auto login = ssh::InteractiveCommand::start(*ssh_session, command,
                                              "failed to run remote auth login command: ");
  if (!login) {
    return fail(login.error());
  }

  Utf8StreamDecoder decoder;
  std::string pending;
  std::array<char, 4096> buffer{};
  for (;;) {
    bool active = false;
    auto read = login->read_available(buffer);
    if (!read) {
      return fail(fmt::format("failed to read remote auth login output: {}", read.error()));
    }
    if (*read > 0) {
      active = true;
      // The decoder holds back a character split between reads, so pending only gains whole
      // characters.
      pending += decoder.feed(std::string_view(buffer.data(), *read));
      apply_complete_lines(*session, pending);
    }
    // Every queued input text is written in this pass, each followed by a carriage return as
    // Enter.
    while (input) {
      auto text = input->try_receive();
      if (!text) {
        break;
      }
      if (auto written = login->write(*text); !written) {
        return fail(fmt::format("failed to write remote auth login input: {}", written.error()));
      }
      if (auto written = login->write("\r"); !written) {
        return fail(
            fmt::format("failed to write remote auth login carriage return: {}", written.error()));
      }
      // Every byte has been handed over by the writes: nothing is left to flush.
      mark_login_input_delivered(*session);
      active = true;
    }
    // The end is checked only after a read and input pass, so output read in this pass has already
    // been applied.
    if (login->at_end_of_output()) {
      break;
    }
    if (!active) {
      std::this_thread::sleep_for(kIdlePause);
    }
  }

  // finish yields what the decoder still held back, so a trailing split character is not lost; the
  // unfinished last line is then applied trimmed, or skipped when blank.
  pending += decoder.finish();
  if (std::string_view rest = trim_white_space(pending); !rest.empty()) {
    apply_login_output(*session, rest);
  }
  if (auto closed = login->wait_closed(); !closed) {
    return fail(fmt::format("failed to close ssh auth login channel: {}", closed.error()));
  }
  auto status = login->exit_status();
  if (!status) {
    return fail(fmt::format("failed to read remote auth login exit status: {}", status.error()));
  }
  if (*status != 0) {
    return fail(fmt::format("remote auth login failed (exit code: {})", *status));
  }
  return {};
}

Result<void> release_remote_callback_port(
    const records::RemoteTessoranConnectionRequest& connection, std::uint16_t port) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto listeners = ssh::run_remote_command(
      *session, fmt::format("lsof -tiTCP:{} -sTCP:LISTEN 2>/dev/null || true", port));
  if (!listeners) {
    return fail(listeners.error());
  }
  // The lsof call ends in "|| true", so finding no listener is not a failure; a non-zero status
  // here comes from the shell or the host.
  if (listeners->exit_status != 0) {
    // Standard error first, as the host's own words about the failure.
    std::string detail = runtime::join_outputs(trim_white_space(listeners->stderr_text),
                                               trim_white_space(listeners->stdout_text));
    if (detail.empty()) {
      return fail(fmt::format("failed to inspect remote callback port {}", port));
    }
    return fail(fmt::format("failed to inspect remote callback port {}: {}", port, detail));
  }
  for (std::string_view line : collect_text_lines(listeners->stdout_text)) {
    std::string_view pid = trim_white_space(line);
    // Blank lines and anything but a decimal pid are skipped, so only digits reach the ps and kill
    // commands.
    if (!digits_only(pid)) {
      continue;
    }
    auto command = ssh::run_remote_command(
        *session, fmt::format("ps -p {} -o command= 2>/dev/null || true", pid));
    if (!command) {
      return fail(command.error());
    }
    // Only a login of the runtime CLI: a gateway, or this very program when the host is this
    // machine, also names the CLI and must live on.
    if (!is_stale_login_command(trim_white_space(command->stdout_text))) {
      continue;
    }
    auto killed =
        ssh::run_remote_command(*session, fmt::format("kill -9 {} 2>/dev/null || true", pid));
    if (!killed) {
      return fail(killed.error());
    }
  }
  return {};
}

Result<void> run_remote_oauth_login(const records::RemoteTessoranConnectionRequest& connection,
                                    std::string_view command_text,
                                    std::optional<std::uint16_t> callback_port,
                                    const SharedLoginSession& session,
                                    std::optional<TextReceiver> input) {
  if (callback_port) {
    if (auto released = release_remote_callback_port(connection, *callback_port); !released) {
      return fail(released.error());
    }
  }
  (void)session->with([](ModelAuthLoginSession& s) {
    s.status = kStatusRunning;
    s.message =
        "Starting remote OAuth login. The app will open your browser and, if needed, ask you to "
        "paste the redirect URL.";
  });
  return run_remote_login_in_pty(connection, command_text, session, std::move(input));
}

}  // namespace studio::auth
