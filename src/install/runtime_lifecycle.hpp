#pragma once

// Upgrading and removing the runtime of an instance by running one shipped step script to its
// end: on this machine as a child process, on a remote Linux or macOS host as one shell command
// that carries the script text in a here-document. No events: the answer carries the script's
// output, a failure carries it inside the error text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/result.hpp"
#include "host/host.hpp"
#include "install/install_records.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::install {

// Runs the upgrade script of this machine's system (no `remote`) or of `remoteTargetOs` on the
// remote host. Answers "Tessoran upgrade finished." (or "... on the remote host.") with the
// script's output as `log` (null when it printed nothing). A remote Windows target, an absent one
// included, is refused before anything is looked up or opened.
Result<records::UpgradeTessoranRuntimeResponse> upgrade_runtime(
    const App& app, records::UpgradeTessoranRuntimeRequest request);

// Runs the uninstall script of this machine's system and answers "Tessoran uninstalled
// successfully." with its output.
Result<records::CommandOutputResponse> uninstall_local_runtime(const App& app);

// Runs the uninstall script of `targetOs` on the remote host. Host and user name are checked
// before the target, so a blank host is reported even for a Windows target.
Result<records::CommandOutputResponse> uninstall_remote_runtime(
    const App& app, records::UninstallRemoteTessoranRequest request);

// ---------------------------------------------------------------------------------------------
// The pieces, exposed for their tests.

// Standard output and standard error each trimmed, the non-empty ones joined by one line feed,
// standard output first.
std::string script_output_log(std::string_view stdout_text, std::string_view stderr_text);

// `prefix`, the milliseconds and "__", with "_X" appended while `script_text` holds it anywhere.
std::string script_delimiter(std::string_view prefix, std::string_view script_text,
                             std::uint64_t millis);

// The one remote command that writes `script_text` to a fresh file made by `mktemp` from
// `temp_template` (a path ending in X's), runs it with /bin/bash, removes it whatever happened
// (also when writing it failed) and exits with the script's status.
std::string remote_script_command(std::string_view temp_template, std::string_view delimiter,
                                  std::string_view script_text);

}  // namespace studio::install
