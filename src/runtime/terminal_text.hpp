#pragma once

// The texts that open an interactive terminal: the Windows PowerShell forms, the system `ssh`
// command line for a remote login, and the `expect` scripts that type the saved SSH password.
// Pure functions of text; writing the files and starting the programs is visible_terminal.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio::runtime {

// PowerShell's literal quoting: a single quote, the text with every single quote doubled, a
// single quote.
std::string powershell_quote(std::string_view text);
std::vector<std::string> powershell_quote_args(const std::vector<std::string>& args);

// "& " followed by the quoted CLI path and the quoted arguments, separated by single blanks:
// & 'C:\bin\tessoran.cmd' 'channels' 'login'
std::string powershell_cli_invocation_text(std::string_view cli_path,
                                           const std::vector<std::string>& args);

// The ten arguments after `cmd` that open a PowerShell window of its own running `command` and
// staying open afterwards: /C start "" powershell -NoProfile -ExecutionPolicy Bypass -NoExit
// -Command <command>.
std::vector<std::string> powershell_window_args(std::string_view command);

// A PowerShell command running the program words (quoted literally) and then removing each file
// of `remove_after`, for the Windows window, which reads PowerShell rather than a POSIX shell.
std::string powershell_run_then_remove(const std::vector<std::string>& words,
                                       const std::vector<std::string>& remove_after);

// What the system `ssh` is asked to do for an interactive login.
struct SshTerminalTarget {
  std::string user;  // trimmed, not blank
  std::string host;  // trimmed, not blank
  std::uint16_t port = 22;
  std::optional<std::uint16_t> tunnel_port;  // 0 counts as none
  std::optional<std::string> key_path;       // the private key file for -i
  std::string remote_command;
};

// ssh -t -o StrictHostKeyChecking=accept-new -p <port> [-o ExitOnForwardFailure=yes -L
// <t>:127.0.0.1:<t>] [-i <key>] <user>@<host> <remote command>, the first word being "ssh".
std::vector<std::string> ssh_terminal_words(const SshTerminalTarget& target);

// The words quoted one by one for a POSIX shell and joined by blanks.
std::string posix_command_text(const std::vector<std::string>& words);

// The words as a POSIX command, followed by "; rm -f <file>" for each file to remove once the
// command has ended.
std::string posix_run_then_remove(const std::vector<std::string>& words,
                                  const std::vector<std::string>& remove_after);

// One Tcl word that reads back as exactly `text`: in braces when that is exact (no backslash,
// balanced braces), else every character Tcl would treat specially written with a backslash.
std::string tcl_word(std::string_view text);

// tcl_word of each word, joined by single blanks.
std::string tcl_brace_quote(const std::vector<std::string>& words);

// A Tcl regular expression that matches the password prompt the system `ssh` itself shows for
// `user`@`host` (password and keyboard-interactive authentication), at the end of what has been
// read so far, in any letter case.
std::string ssh_password_prompt_pattern(std::string_view user, std::string_view host);

enum class ExpectScriptKind {
  // A visible terminal: stops waiting for the prompt early when the remote side is plainly
  // logged in already (a channel-login phrase or the runtime's version banner).
  terminal,
  // A pseudo-terminal driven by the application.
  pseudo_terminal,
};

// The expect script that logs `ssh` in with the saved password: it reads and deletes the
// password file, starts the spawn words, answers `ssh`'s own password prompt for `user`@`host` at
// most once and only before the session is handed to the user, then hands over the terminal (a
// pseudo-terminal run has none to hand over: its output is relayed to the end) and exits with the
// status `ssh` exits with. Nothing the remote side asks later is answered. The
// password itself is never part of the script.
std::string ssh_password_expect_script(ExpectScriptKind kind,
                                       const std::vector<std::string>& spawn_words,
                                       std::string_view password_file, std::string_view user,
                                       std::string_view host);

}  // namespace studio::runtime
