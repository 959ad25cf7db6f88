#pragma once

// The gateway on Windows runs from the runtime's own `gateway.cmd`; a small script host launcher
// beside it runs that file without a window, and a command file in the user's Startup folder runs
// the launcher at every log-on. The texts are built here exactly; the files are kept current only
// where the runtime keeps a `gateway.cmd` (never on Linux or macOS, where the runtime's own service
// manager runs the gateway).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::runtime {

// The launcher's whole content (one line, no line end): runs `cmd.exe /d /c "<gateway.cmd>"` with
// window style 0 and does not wait. Double quotes in the path are doubled.
std::string hidden_gateway_launcher_text(std::string_view gateway_cmd_path);

// The Startup entry's content: "@echo off", then wscript.exe //B "<launcher>", each line ended by
// CR LF. The path is quoted as it is.
std::string startup_entry_text(std::string_view launcher_path);

// "failed to write Windows startup entry '<path>': <error>"
std::string write_startup_entry(std::string_view path, std::string_view error);

// The Windows paths of the three files, joined with backslashes as the system joins them.
struct WindowsLauncherPaths {
  std::string runtime_dir;  // <home>\.tessoran
  std::string gateway_cmd;  // <home>\.tessoran\gateway.cmd
  std::string launcher;     // <home>\.tessoran\gateway-hidden.vbs
  std::optional<std::string>
      startup_dir;  // <APPDATA>\Microsoft\Windows\Start Menu\Programs\Startup
  std::optional<std::string> startup_entry;  // <startup_dir>\Tessoran Gateway.cmd
};
WindowsLauncherPaths windows_launcher_paths(std::string_view home,
                                            const std::optional<std::string>& appdata);

// The launcher's home: USERPROFILE, else HOME; nothing when neither is set.
std::optional<std::string> launcher_home(const std::optional<std::string>& userprofile,
                                         const std::optional<std::string>& home);

// Keeps the launcher and the Startup entry current for the runtime folder `<home>/.tessoran`
// (paths joined with this system's separator). Answers the launcher's path; nothing, and no file
// written, when `gateway.cmd` is not there. Each file is written only when its content differs or
// cannot be read; no Startup entry without `appdata`. Texts: "failed to create Tessoran config
// directory '{}': {}", "failed to write hidden gateway launcher '{}': {}", write_startup_entry.
Result<std::optional<std::filesystem::path>> write_hidden_gateway_launcher_in(
    const std::filesystem::path& home, const std::optional<std::filesystem::path>& appdata);

// The same for this user. Only Windows has the script host: elsewhere there is no launcher.
// On Windows without USERPROFILE and HOME: "failed to resolve Windows home directory".
Result<std::optional<std::filesystem::path>> write_hidden_gateway_launcher();

// (Re)starts the gateway on this machine: `tessoran gateway install` (result ignored), the
// launcher kept current (its error returned), then without a launcher `gateway restart`, falling
// back to `gateway start` (only the second failure is reported); with one, `gateway stop` and the
// launcher started through the script host without waiting. Whether the gateway comes up is for
// the caller to test.
Result<void> start_hidden_gateway();

}  // namespace studio::runtime
