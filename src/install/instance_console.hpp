#pragma once

// The instance console: one shell command the user typed, run on the instance's machine exactly
// as typed, answered with everything about the run. A command that runs and fails is an answer
// with `success` false; only a run that cannot take place is an error text.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/host.hpp"
#include "install/install_records.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::install {

// Trims the command ("command is required" when nothing is left) and runs it here (no `remote`)
// or on the remote host.
Result<records::ExecuteInstanceCommandResponse> run_instance_command(
    records::ExecuteInstanceCommandRequest request);

// Runs the command in this machine's shell (`bash -c`, PowerShell on Windows) with the program's
// own environment and working folder and no time-out. Both outputs are answered untouched
// (decoded as UTF-8, bad bytes replaced).
Result<records::ExecuteInstanceCommandResponse> execute_local_instance_command(
    std::string_view command);

// Runs the command in a login bash on a pseudo-terminal of the remote host (40-second session);
// standard error arrives inside `stdout`. The duration includes connecting and logging in.
Result<records::ExecuteInstanceCommandResponse> execute_remote_instance_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view command);

// Both outputs joined by one line feed when both are non-empty, else the non-empty one (or
// nothing); neither is trimmed.
std::string combine_command_output(std::string_view stdout_text, std::string_view stderr_text);

// How the console's command runs on a system: the child process, and the shell and platform
// words of the answer.
struct LocalShell {
  host::ProcessSpec spec;
  std::string_view shell;
  std::string_view platform;
  std::string_view start_failed_prefix;
};
LocalShell local_console_shell(std::string_view system_word, std::string_view command);

}  // namespace studio::install
