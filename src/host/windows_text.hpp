#pragma once

// The Windows rules of program location and process start-up, as pure functions of text. They run
// on every system so that the command texts the program would hand to Windows can be checked
// anywhere; on Windows they are what the host uses.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace studio::host::windows {

// The entries of a PATH value: ";" separates, double quotes group (so an entry may hold ";") and
// are removed. Empty entries are kept; callers skip them.
std::vector<std::string> split_path_list(std::string_view value);

// Entries joined by ";"; an entry holding ";" is written in double quotes. nullopt when an entry
// holds a double quote, which no PATH value can carry.
std::optional<std::string> join_path_list(const std::vector<std::string>& entries);

// Component-wise path equality: "/" and "\" both separate, repeated and trailing separators and
// "." components after the first are ignored, names compare exactly, the drive letter without
// regard to case (C:\Tools equals c:\Tools\, not C:\tools).
bool paths_equal(std::string_view a, std::string_view b);

// The folder with the name added as its last component ("\" between them unless the folder
// already ends in a separator or is empty or a bare drive).
std::string join_path(std::string_view folder, std::string_view name);

// The plain form of an extended-length path: \\?\UNC\server\share\x becomes \\server\share\x and
// \\?\C:\x becomes C:\x; any other text is returned unchanged.
std::string strip_verbatim_prefix(std::string_view path);

// Candidate program folders built from the environment (`env` answers nullopt for an unset
// variable): the PATH entries, then the runtime's and Node.js's usual install folders.
std::vector<std::string> candidate_bin_dirs(
    const std::function<std::optional<std::string>(std::string_view)>& env);

// The text of an argument for the `cmd` interpreter: "" for an empty text; wrapped in double
// quotes with inner double quotes doubled when it holds white space or one of " & ( ) < > ^ |;
// otherwise unchanged. An argument holding %, !, a carriage return or a line feed is refused:
// `cmd` expands variables inside double quotes and ends the command at a line break, so no
// quoting can pass those through unchanged.
Result<std::string> quote_cmd_arg(std::string_view text);
Result<std::vector<std::string>> quote_cmd_args(const std::vector<std::string>& texts);

// The refusal text of quote_cmd_arg. It never repeats the argument, which may be a secret.
inline constexpr std::string_view kCmdArgRefused =
    "cannot pass an argument holding %, !, a carriage return or a line feed to cmd";

// How the runtime CLI is started: program `cmd`, arguments /d /s /c, and one raw last argument
// holding the command text in one more pair of double quotes, which /s removes.
struct CmdInvocation {
  std::string program;
  std::vector<std::string> args;
  std::string raw_tail;
};

// The command text: the quoted CLI path, then each quoted argument, separated by single blanks.
Result<std::string> cli_command_text(std::string_view cli_path,
                                     const std::vector<std::string>& args);
Result<CmdInvocation> cli_invocation(std::string_view cli_path,
                                     const std::vector<std::string>& args);

// One argument quoted by the platform's standard rule for a process command line (the rule the C
// runtime uses to split it again): wrapped in double quotes when empty or holding a blank, tab,
// line feed or vertical tab; a double quote becomes \" with the backslashes before it doubled,
// and so do backslashes before a closing quote.
std::string quote_process_arg(std::string_view arg);

// The whole command line the system is handed: program and arguments each quoted by
// quote_process_arg, then the raw tail, all separated by blanks.
std::string process_command_line(std::string_view program, const std::vector<std::string>& args,
                                 std::string_view raw_tail = {});

// Arguments of the hidden PowerShell runner: -NoProfile -ExecutionPolicy Bypass -Command <script>.
std::vector<std::string> powershell_command_args(std::string_view script);

// The command an interactive login runs on a Windows pseudo console: program "cmd.exe" with
// /d /s /c call <cli path> <args...>, each argument one entry (quoted by quote_process_arg when
// the command line is built).
struct PseudoConsoleCommand {
  std::string program;
  std::vector<std::string> args;
};
PseudoConsoleCommand pseudo_console_cli_command(std::string_view cli_path,
                                                const std::vector<std::string>& args);

// Arguments of the `cmd /C "where <name> >nul 2>nul"` presence check. nullopt for a name other
// than a plain program name (letters, digits, "-", "_", ".", "+"): the name lands unquoted in a
// `cmd` command, where any other character could change what runs.
std::optional<std::vector<std::string>> where_command_args(std::string_view name);

}  // namespace studio::host::windows
