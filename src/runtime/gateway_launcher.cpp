/*
 * Builds and keeps current the Windows files that run the gateway without a window: a script host
 * launcher that runs gateway.cmd hidden, and a Startup folder entry that runs the launcher.
 * write_hidden_gateway_launcher reads the home and APPDATA from the environment and hands them to
 * write_hidden_gateway_launcher_in, which writes each file only when its content differs.
 * start_hidden_gateway installs the gateway through the CLI, keeps the files current, and restarts
 * or starts the gateway through the CLI when there is no launcher.
 */
#include "runtime/gateway_launcher.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "host/files.hpp"
#include "host/host.hpp"
#include "runtime/config_document.hpp"
#include "runtime/local_runners.hpp"

namespace studio::runtime {

namespace {

// The launcher is prefix, path and suffix. Inside the script's string literal a doubled quote
// stands for one quote, so cmd.exe receives the path wrapped in one pair of quotes.
constexpr std::string_view kLauncherPrefix =
    "CreateObject(\"Wscript.Shell\").Run \"cmd.exe /d /c \"\"";
constexpr std::string_view kLauncherSuffix = "\"\"\", 0, False";
constexpr std::string_view kStartupSubpath = "Microsoft\\Windows\\Start Menu\\Programs\\Startup";

// Any open or read failure answers nothing, which write_if_different treats as different content
// and rewrites.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return text.str();
}

// Writes `content` unless the file already holds exactly that; the system's error text on failure.
Result<void> write_if_different(const std::filesystem::path& path, std::string_view content) {
  // An identical file is left as it is; a missing or unreadable one is replaced whole.
  if (auto current = read_whole_file(path); current && *current == content) {
    return {};
  }
  return host::replace_file_atomically(path, content);
}

}  // namespace

std::string hidden_gateway_launcher_text(std::string_view gateway_cmd_path) {
  std::string text(kLauncherPrefix);
  // Each quote is doubled for the script string, so a path x"y\gateway.cmd appears as
  // x""y\gateway.cmd in the launcher.
  for (char c : gateway_cmd_path) {
    text += c;
    if (c == '"') {
      text += '"';
    }
  }
  text += kLauncherSuffix;
  return text;
}

std::string startup_entry_text(std::string_view launcher_path) {
  // No escaping is done here: the launcher path is placed between quotes exactly as given.
  return "@echo off\r\nwscript.exe //B \"" + std::string(launcher_path) + "\"\r\n";
}

std::string write_startup_entry(std::string_view path, std::string_view error) {
  return "failed to write Windows startup entry '" + std::string(path) + "': " + std::string(error);
}

WindowsLauncherPaths windows_launcher_paths(std::string_view home,
                                            const std::optional<std::string>& appdata) {
  WindowsLauncherPaths paths;
  // The backslashes are literal text, independent of this system's separator, so these Windows
  // paths come out the same on any system.
  paths.runtime_dir = std::string(home) + "\\.tessoran";
  paths.gateway_cmd = paths.runtime_dir + "\\gateway.cmd";
  paths.launcher = paths.runtime_dir + "\\gateway-hidden.vbs";
  if (appdata) {
    paths.startup_dir = *appdata + "\\" + std::string(kStartupSubpath);
    paths.startup_entry = *paths.startup_dir + "\\Tessoran Gateway.cmd";
  }
  return paths;
}

std::optional<std::string> launcher_home(const std::optional<std::string>& userprofile,
                                         const std::optional<std::string>& home) {
  // A set USERPROFILE is used whatever its value; HOME is consulted only when USERPROFILE is
  // unset.
  return userprofile ? userprofile : home;
}

Result<std::optional<std::filesystem::path>> write_hidden_gateway_launcher_in(
    const std::filesystem::path& home, const std::optional<std::filesystem::path>& appdata) {
  auto runtime_dir = home / ".tessoran";
  // The runtime folder is created first, even when gateway.cmd then turns out to be absent.
  if (auto made = runtime::ensure_config_dir(runtime_dir); !made) {
    return fail("failed to create Tessoran config directory '" + runtime_dir.string() +
                "': " + made.error());
  }
  std::error_code status_error;
  auto gateway_cmd = runtime_dir / "gateway.cmd";
  (void)std::filesystem::status(gateway_cmd, status_error);
  if (status_error) {
    return std::optional<std::filesystem::path>{};
  }
  auto launcher = runtime_dir / "gateway-hidden.vbs";
  if (auto written =
          write_if_different(launcher, hidden_gateway_launcher_text(gateway_cmd.string()));
      !written) {
    return fail("failed to write hidden gateway launcher '" + launcher.string() +
                "': " + written.error());
  }
  if (appdata) {
    // Built from parts with this system's separator, unlike windows_launcher_paths. A failure to
    // create the folder is ignored and left for the entry's write to report.
    auto startup_dir = *appdata / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    std::error_code ignored;
    std::filesystem::create_directories(startup_dir, ignored);
    auto entry = startup_dir / "Tessoran Gateway.cmd";
    if (auto written = write_if_different(entry, startup_entry_text(launcher.string())); !written) {
      return fail(write_startup_entry(entry.string(), written.error()));
    }
  }
  return std::optional<std::filesystem::path>{launcher};
}

Result<std::optional<std::filesystem::path>> write_hidden_gateway_launcher() {
  // The system check comes first, so on other systems the environment is never read and no file is
  // written.
  const auto& host = host::current();
  if (host.system_word() != "windows") {
    return std::optional<std::filesystem::path>{};
  }
  auto home = launcher_home(host.env("USERPROFILE"), host.env("HOME"));
  if (!home) {
    return fail("failed to resolve Windows home directory");
  }
  auto appdata = host.env("APPDATA");
  return write_hidden_gateway_launcher_in(
      *home, appdata ? std::optional<std::filesystem::path>(*appdata) : std::nullopt);
}

Result<void> start_hidden_gateway() {
  (void)runtime::run_local_tessoran_cli({"gateway", "install"});
  auto launcher = write_hidden_gateway_launcher();
  if (!launcher) {
    return fail(std::move(launcher.error()));
  }
  if (!*launcher) {
    // The restart's error is dropped; only the start's failure is returned, so a reported error
    // always comes from the second command.
    if (runtime::run_local_tessoran_cli({"gateway", "restart"})) {
      return {};
    }
    auto started = runtime::run_local_tessoran_cli({"gateway", "start"});
    if (!started) {
      return fail(std::move(started.error()));
    }
    return {};
  }
  (void)runtime::run_local_tessoran_cli({"gateway", "stop"});
  // A launcher exists only where the script host does; this build starts no detached Windows
  // programs, so that branch is reported rather than pretended.
  return fail("failed to start hidden Tessoran gateway via '" + (*launcher)->string() +
              "': wscript.exe cannot be started on this system");
}

}  // namespace studio::runtime
