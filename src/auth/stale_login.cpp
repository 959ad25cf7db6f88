/*
 * Finds and ends leftover login processes of the runtime CLI that still listen on a callback port.
 * is_stale_login_command is the shared test on a command line. release_stale_local_logins applies
 * it on this machine, through a PowerShell script on Windows and through the process table
 * elsewhere.
 */
#include "auth/stale_login.hpp"

#include <fmt/format.h>

#include "common/unicode_case.hpp"
#include "host/host.hpp"
#include "host/process_table.hpp"
#include "runtime/local_runners.hpp"

namespace studio::auth {

bool is_stale_login_command(std::string_view command_line) {
  // Both words must appear, in any case and anywhere in the line.
  std::string lower = ascii_lower(command_line);
  return lower.find("tessoran") != std::string::npos &&
         lower.find("models auth login") != std::string::npos;
}

std::string stale_login_cleanup_script(std::uint16_t port) {
  // Doubled braces are fmt's escape for the literal braces of the PowerShell blocks; only the port
  // is substituted.
  return fmt::format(
      "$ErrorActionPreference = 'SilentlyContinue'\n"
      "$listening = @(Get-NetTCPConnection -State Listen -LocalPort {} | Select-Object "
      "-ExpandProperty OwningProcess -Unique)\n"
      "foreach ($processId in $listening) {{\n"
      "  $process = Get-CimInstance Win32_Process -Filter \"ProcessId = $processId\"\n"
      "  if ($null -ne $process -and $process.CommandLine -match 'tessoran(\\.cmd|\\.mjs)?' -and "
      "$process.CommandLine -match 'models auth login') {{\n"
      "    Stop-Process -Id $processId -Force -ErrorAction SilentlyContinue\n"
      "  }}\n"
      "}}",
      port);
}

void release_stale_local_logins(std::uint16_t port) {
  if (host::current().system_word() == "windows") {
    (void)runtime::run_powershell_command(stale_login_cleanup_script(port));
    return;
  }
  std::uint32_t me = host::current_user_id();
  for (const auto& listener : host::tcp_listening_processes(port)) {
    // Only processes of the current user are ended.
    if (listener.user_id == me && is_stale_login_command(listener.command_line)) {
      host::kill_process_now(listener.pid);
    }
  }
}

}  // namespace studio::auth
