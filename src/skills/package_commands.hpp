#pragma once

// The package-manager install commands for the programs skills and the registry CLI need: a
// PowerShell command for Windows (winget, else choco, else scoop) and a POSIX shell command
// (brew, apt-get, dnf, yum, pacman or apk, the first present). Only a fixed table row enters a
// command, never the program name as given.

#include <optional>
#include <string>
#include <string_view>

namespace studio::skills {

// The PowerShell command installing the program (name trimmed, ASCII-case-insensitive), or
// nothing for a name without a row.
std::optional<std::string> winget_install_command(std::string_view program);

// The POSIX shell command installing the program, or nothing for a name without a row. Without
// any of the six managers it prints "no supported package manager found" and exits with 1.
std::optional<std::string> posix_install_command(std::string_view program);

}  // namespace studio::skills
