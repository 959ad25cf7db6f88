#pragma once

// The skill registry's CLI `mossket`: running it on this machine, installing it with npm where it
// is missing (npm itself through a package manager where that is missing too), and the same
// bootstrap on a remote host.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "runtime/local_runners.hpp"

namespace studio::skills {

// Runs the located registry CLI with the arguments (never quoted by the caller) and answers its
// raw result whatever the exit code. Linux and macOS start it from its argument vector; Windows
// through `cmd /d /s /c "<path> <args>"` (runtime::located_cli_process, which refuses an
// argument holding %, !, CR or LF). The child's PATH: the candidate folders and the CLI's folder.
// Fails with the locator's text, or "failed to run local Mossket binary '<path>': <cause>".
Result<runtime::LocalProcessOutput> run_local_registry_cli(const std::vector<std::string>& args);

// Makes sure the registry CLI is on this machine: nothing to do when it is found; otherwise npm
// (installed first through the package manager when it is missing) installs the package
// "mossket" globally. True when this call installed the CLI.
Result<bool> ensure_local_registry_cli();

// The same on a remote host, on sessions of its own: the system (Windows refused), the CLI's
// presence, npm's presence and install through the package manager, then `npm install -g
// mossket`. True when this call installed the CLI.
Result<bool> bootstrap_remote_registry_cli(
    const records::RemoteTessoranConnectionRequest& connection);

// Standard output and standard error, each trimmed, the non-empty ones joined by a line feed, then
// cleaned of terminal escapes and blank lines.
std::string cleaned_remote_output(std::string_view stdout_text, std::string_view stderr_text);

}  // namespace studio::skills
