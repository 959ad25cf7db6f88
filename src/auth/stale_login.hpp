#pragma once

// Logins of the runtime CLI left over from an earlier attempt: the CLI's own browser login
// listens on a callback port, and a leftover keeps that port taken. These find and end them, on
// this machine; the remote form is part of the remote browser login.

#include <cstdint>
#include <string>
#include <string_view>

namespace studio::auth {

// The CLI's own callback port.
inline constexpr std::uint16_t kLoginCallbackPort = 1455;

// Whether a process's command line is a login of the runtime CLI: lower-cased (ASCII), it holds
// both "tessoran" and "models auth login". A gateway, or this program, is not one.
bool is_stale_login_command(std::string_view command_line);

// The PowerShell script that stops such logins listening on `port` on Windows: eight lines joined
// by line feeds, every error silenced.
std::string stale_login_cleanup_script(std::uint16_t port);

// Ends, at once, every process of this user that listens on `port` and whose command line is a
// login of the runtime CLI; on Windows through the PowerShell script. Nothing is reported: a
// clean-up that cannot run leaves the login to find the port taken.
void release_stale_local_logins(std::uint16_t port);

}  // namespace studio::auth
