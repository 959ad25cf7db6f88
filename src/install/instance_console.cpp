/*
 * Runs one typed command either in a child shell on this machine or through an SSH session. It
 * packs the exit code, both outputs, their join and the elapsed time into one answer.
 * run_instance_command trims the text and lets the request's remote field pick the branch; each
 * branch times its own work and builds the answer through make_response. A process that cannot
 * start or a session that cannot open is an error; any exit code, zero or not, is an answer.
 */
#include "install/instance_console.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/windows_text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/target_os.hpp"
#include "ssh/command.hpp"

namespace studio::install {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Negative counts are clamped to zero before the unsigned cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

records::ExecuteInstanceCommandResponse make_response(std::string_view command,
                                                      std::string_view shell,
                                                      std::string_view platform,
                                                      std::int32_t exit_code, std::string out,
                                                      std::string err) {
  records::ExecuteInstanceCommandResponse response;
  response.success = exit_code == 0;
  response.command = command;
  response.shell = shell;
  response.platform = platform;
  response.exit_code = exit_code;
  // Computed before the two moves below, which would otherwise leave it joining emptied strings.
  response.combined_output = combine_command_output(out, err);
  response.stdout_text = std::move(out);
  response.stderr_text = std::move(err);
  return response;
}

}  // namespace

std::string combine_command_output(std::string_view stdout_text, std::string_view stderr_text) {
  return runtime::join_outputs(stdout_text, stderr_text);
}

LocalShell local_console_shell(std::string_view system_word, std::string_view command) {
  // Only the exact Windows word picks PowerShell; every other system word gets bash with platform
  // "linux".
  if (system_word == runtime::kTargetWindows) {
    return LocalShell{
        .spec = host::ProcessSpec{.program = "powershell",
                                  .args = host::windows::powershell_command_args(command)},
        .shell = "powershell",
        .platform = "windows",
        .start_failed_prefix = "failed to run PowerShell command: ",
    };
  }
  return LocalShell{
      .spec = host::ProcessSpec{.program = "bash", .args = {"-c", std::string(command)}},
      .shell = "bash",
      .platform = "linux",
      .start_failed_prefix = "failed to run bash command: ",
  };
}

Result<records::ExecuteInstanceCommandResponse> run_instance_command(
    records::ExecuteInstanceCommandRequest request) {
  // The trimmed text, not the request's, is what runs and what the answer echoes: "  ls \n" runs
  // as "ls".
  std::string_view command = trim_white_space(request.command);
  if (command.empty())
    return fail("command is required");
  return runtime::Instance::of(request.remote)
      .choose([&] { return execute_local_instance_command(command); },
              [&](const records::RemoteTessoranConnectionRequest& connection) {
                return execute_remote_instance_command(connection, command);
              });
}

Result<records::ExecuteInstanceCommandResponse> execute_local_instance_command(
    std::string_view command) {
  const host::Host& host = host::current();
  LocalShell shell = local_console_shell(host.system_word(), command);
  auto start = Clock::now();
  auto output = host.run(shell.spec);
  std::uint64_t duration = elapsed_ms(start);
  // A process that could not start is an error text with the shell's prefix, e.g. "failed to run
  // bash command: " followed by the cause.
  if (!output)
    return fail(std::string(shell.start_failed_prefix) + output.error());
  auto response = make_response(command, shell.shell, shell.platform,
                                static_cast<std::int32_t>(output->exit_code),
                                utf8_lossy(output->stdout_bytes), utf8_lossy(output->stderr_bytes));
  response.duration_ms = duration;
  return response;
}

Result<records::ExecuteInstanceCommandResponse> execute_remote_instance_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view command) {
  // The clock starts before the session opens, which is why the remote duration includes
  // connecting.
  auto start = Clock::now();
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session)
    return fail(std::move(session.error()));
  auto output = ssh::run_remote_command_in_pty(*session, command);
  std::uint64_t duration = elapsed_ms(start);
  if (!output)
    return fail(std::move(output.error()));
  // Shell and platform are fixed words here, whatever system the remote host runs.
  auto response = make_response(command, "bash", "linux", output->exit_status,
                                std::move(output->stdout_text), std::move(output->stderr_text));
  response.duration_ms = duration;
  return response;
}

}  // namespace studio::install
