#pragma once

// Making a skill usable when the runtime does not report it eligible: the runtime's own installer
// module for an install option (this machine), the registry CLI for an install option (remote
// host), or the skill's missing programs through a package manager.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::skills {

// The program names of the bins and anyBins texts among a skill's missing texts (kind compared
// ASCII-case-insensitively), each trimmed, in order of first appearance, without repeats
// (ASCII-case-insensitively).
std::vector<std::string> parse_required_bins(const std::vector<std::string>& missing);

// The same names grouped: each name of a bins text is a group of its own; the names of an anyBins
// text are one group of alternatives. A name already in an earlier group is left out.
std::vector<std::vector<std::string>> parse_required_bin_groups(
    const std::vector<std::string>& missing);

// Installs the missing programs on this machine: a program found on the search path is skipped;
// one with a package-table row is installed (Linux and macOS: the POSIX command through bash,
// `sudo -n`; Windows: the winget/choco/scoop command through PowerShell), and the runner's
// failure ends the whole operation. An anyBins group is met by its first alternative that is
// present or gets installed. Answers the programs installed, or "missing requirements: bins: "
// and every name of the groups left unmet.
Result<std::vector<std::string>> install_skill_bins_local(const std::vector<std::string>& missing);

// The same on a remote host, each program on an SSH session of its own (600 s); a failed install
// command ends with "remote dependency install failed for '<name>'[. <output>]".
Result<std::vector<std::string>> install_skill_bins_remote(
    const records::RemoteTessoranConnectionRequest& connection,
    const std::vector<std::string>& missing);

// The runtime package's root folder for the located CLI at `cli_path` (links resolved): the CLI's
// folder when the file is tessoran.mjs, else <two levels up>/lib/node_modules/tessoran.
Result<std::filesystem::path> runtime_package_root(const std::filesystem::path& cli_path);

// The module script node runs: it loads dist/skills-install-*.js of the package root given as its
// first argument and prints what its installer answers as JSON. Arguments after the script:
// package root, skill name, installer id, workspace folder, configuration JSON ("-": read it from
// standard input).
std::string_view skill_installer_script();

// Runs the runtime's installer module for one install option through Node.js; the configuration
// reaches it on standard input. Fails with the locators' texts, "skill installer module failed
// (exit code: N)[. output]" or "Install failed: <message>".
Result<void> install_skill_via_runtime_module(std::string_view skill_name,
                                              std::string_view install_id);

// Installs one install option on a remote host through the registry CLI (`mossket install <id>`,
// 600 s session), after the CLI's bootstrap. Fails with the bootstrap's texts or "remote skill
// install failed (exit code: N)[. output]".
Result<void> install_skill_remote_via_registry(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view install_id);

}  // namespace studio::skills
