/*
 * Runs the runtime CLI's model login once and turns its outcome into a CommandOutputResponse.
 * run_model_auth_login validates the request, then Instance::of(remote).choose sends it to
 * local_login on this machine or to remote_login for a remote host. Both paths join the two output
 * streams through collected_output and word failed exits with failed_exit_message. Errors of setup
 * steps come back through fail, while a login that ran and failed is a response with success
 * false.
 */
#include "auth/one_shot_login.hpp"

#include <fmt/format.h>

#include "auth/login_output.hpp"
#include "auth/login_request.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/visible_terminal.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::auth {

namespace {

using records::CommandOutputResponse;

constexpr std::string_view kTunnelOpenedMessage =
    "Opened local SSH tunnel terminal for OAuth login. Complete the authorization in your local "
    "browser and keep that terminal open until the login finishes.";

// Both streams, each trimmed, joined standard output first; nothing when both are empty.
std::optional<std::string> collected_output(std::string_view out, std::string_view err) {
  std::string joined = runtime::join_process_output(out, err);
  if (joined.empty()) {
    return std::nullopt;
  }
  return joined;
}

// "<prefix> (exit code: N). <output>", or "<prefix> (exit code: N)." without output.
std::string failed_exit_message(std::string_view prefix, std::int64_t status,
                                const std::optional<std::string>& output) {
  if (!output) {
    return fmt::format("{} (exit code: {}).", prefix, status);
  }
  return fmt::format("{} (exit code: {}). {}", prefix, status, *output);
}

Result<CommandOutputResponse> local_login(const std::vector<std::string>& args,
                                          std::chrono::seconds limit) {
  // The window command is built before the hidden run, so a CLI that cannot be turned into a
  // terminal command fails the request at once, without starting a login.
  auto window_command = runtime::build_terminal_cli_command(args);
  if (!window_command) {
    return fail(window_command.error());
  }
  auto run = runtime::run_local_tessoran_process_within(args, limit);
  // Only the exact time-limit error counts as a failed login; any other run error falls through to
  // the terminal-window fallback below.
  if (!run && run.error() == runtime::run_limit_error(args, limit)) {
    // A login nobody completes would otherwise hold the command for ever: a failed run.
    return CommandOutputResponse{false, "OAuth login failed: " + run.error(), std::nullopt};
  }
  if (!run) {
    if (auto opened = runtime::open_terminal_window(*window_command); !opened) {
      return fail(fmt::format("failed to run Tessoran auth login: {}; fallback failed: {}",
                              run.error(), opened.error()));
    }
    // The login now goes on in the visible window, so the response succeeds without output and
    // does not wait for the login's outcome.
    return CommandOutputResponse{true, std::string(kTerminalLoginOpenedMessage), std::nullopt};
  }
  auto output = collected_output(run->stdout_bytes, run->stderr_bytes);
  if (run->exit_code == 0) {
    return CommandOutputResponse{true, "OAuth login completed.", output};
  }
  // The CLI's request for a terminal is found case-insensitively in the joined output, so
  // "Requires an Interactive TTY" also matches; the output stays in the response even when the
  // window opens.
  if (output && ascii_lower(*output).find("interactive tty") != std::string::npos) {
    if (auto opened = runtime::open_terminal_window(*window_command); !opened) {
      return CommandOutputResponse{
          false,
          "OAuth login requires terminal interaction, but failed to open terminal: " +
              opened.error(),
          output};
    }
    return CommandOutputResponse{true, std::string(kTerminalLoginOpenedMessage), output};
  }
  return CommandOutputResponse{
      false,
      failed_exit_message("OAuth login failed", static_cast<std::int32_t>(run->exit_code), output),
      output};
}

Result<CommandOutputResponse> remote_login(const records::RemoteTessoranConnectionRequest& remote,
                                           const std::string& command_text,
                                           std::optional<std::uint16_t> tunnel_port) {
  // A port of 0 counts as no tunnel, so the login then runs over a plain SSH session instead.
  if (tunnel_port && *tunnel_port != 0) {
    auto command = runtime::build_ssh_terminal_command(remote, command_text, tunnel_port);
    if (!command) {
      return fail(command.error());
    }
    if (auto opened = runtime::open_terminal_window(*command); !opened) {
      return fail(opened.error());
    }
    return CommandOutputResponse{true, std::string(kTunnelOpenedMessage), std::nullopt};
  }
  auto session = ssh::open_ssh_session(remote, ssh::kSshTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto run = ssh::run_remote_command(*session, command_text);
  if (!run) {
    return fail(run.error());
  }
  auto output = collected_output(run->stdout_text, run->stderr_text);
  if (run->exit_status == 0) {
    return CommandOutputResponse{true, "Remote auth login completed.", output};
  }
  return CommandOutputResponse{
      false, failed_exit_message("Remote auth login failed", run->exit_status, output), output};
}

}  // namespace

Result<records::CommandOutputResponse> run_model_auth_login(
    const records::RunModelAuthLoginRequest& request, std::chrono::seconds limit) {
  auto args = validate_login_request(request);
  if (!args) {
    return fail(args.error());
  }
  return runtime::Instance::of(request.remote)
      .choose([&] { return local_login(*args, limit); },
              [&](const records::RemoteTessoranConnectionRequest& remote) {
                // The remote command is the text form of the validated arguments, so both paths
                // run the same checked login.
                return remote_login(remote, login_command_text(*args), request.remote_tunnel_port);
              });
}

}  // namespace studio::auth
