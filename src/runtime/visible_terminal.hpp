#pragma once

// Interactive terminals for the logins that ask the user something: a terminal window on this
// machine for a command, the runtime CLI's command line for such a window, and the system `ssh`
// login to a remote instance, typed into by `expect` when the saved password is to be used.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "runtime/terminal_text.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// The program that opens a terminal window on Linux instead of `x-terminal-emulator`.
inline constexpr const char* kTerminalEnvVar = "TESSORAN_STUDIO_TERMINAL";

// A program with arguments for a pseudo-terminal the application drives.
struct SshPtyCommand {
  std::string program;  // "ssh" or "expect"
  std::vector<std::string> args;
  // Files the caller removes once the process has ended, whatever its outcome: the key file, or
  // the expect script and the password file.
  std::vector<std::string> temp_files;
};

// "ssh password is required for password auth"
std::string ssh_password_required_error();

// Removes each file, ignoring files that are gone already.
void remove_temp_files(const std::vector<std::string>& files);

// The command that logs in to the instance with the system `ssh` in a terminal and runs
// `remote_command` there, with a local forward of `tunnel_port` (0: none). A key login writes the
// key to a private temporary file that the command removes when `ssh` ends; a password login
// writes the password and an expect script the same way and runs `expect` on it; any other login
// leaves `ssh` to ask. The text is for a POSIX shell, or PowerShell when this machine is Windows.
// Every file written is removed again when a later step fails.
Result<std::string> build_ssh_terminal_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view remote_command,
    std::optional<std::uint16_t> tunnel_port);

// build_ssh_terminal_command opened with open_terminal_window. When the window cannot be opened,
// the files the command would have removed (key, password, script) are removed here.
Result<void> open_ssh_terminal_window(const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view remote_command,
                                      std::optional<std::uint16_t> tunnel_port);

// The same login as a program and arguments for a pseudo-terminal; the caller removes
// `temp_files` after the run.
Result<SshPtyCommand> build_ssh_pty_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view remote_command,
    std::optional<std::uint16_t> tunnel_port);

// Writes the expect script (see ssh_password_expect_script) to a private temporary file named
// "tessoran-studio-remote-ssh-…" (terminal) or "tessoran-studio-remote-ssh-inline-…" (pseudo-
// terminal) with the extension ".expect", and answers its path.
Result<std::filesystem::path> write_ssh_password_expect_script(
    ExpectScriptKind kind, const std::vector<std::string>& spawn_words,
    const std::filesystem::path& password_file, std::string_view user, std::string_view host);

// The PowerShell command that runs the located runtime CLI with `args`; the locator's text when
// it is not found.
Result<std::string> build_powershell_cli_invocation(const std::vector<std::string>& args);

// The command that runs the located runtime CLI with `args` in this machine's terminal window:
// the PowerShell form on Windows, a POSIX shell command elsewhere.
Result<std::string> build_terminal_cli_command(const std::vector<std::string>& args);

// Opens a PowerShell window of its own running `command` and staying open afterwards (Windows);
// returns once it has started. Fails with "failed to open PowerShell for OAuth login: {}".
Result<void> open_powershell_window(std::string_view command);

// Opens a terminal window running the shell command `command`, which stays open with an
// interactive shell afterwards, and returns once it has started. On Windows this is
// open_powershell_window. Elsewhere the program named by TESSORAN_STUDIO_TERMINAL (else
// `x-terminal-emulator`) is started with: -e bash -c <runner> tessoran-studio <command>. Fails
// with "failed to open a terminal for OAuth login: {}".
Result<void> open_terminal_window(std::string_view command);

}  // namespace studio::runtime
