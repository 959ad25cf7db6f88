#pragma once

// The standard way the backend runs short-lived programs on this machine and reads their output:
// the runtime CLI, a program found by the locator, and one shell script text. Every runner blocks
// until the child has exited; the child's standard input is empty.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "host/host.hpp"

namespace studio::runtime {

// Exit code (0 is success; 128 + the signal number for a child a signal ended), standard output
// and standard error bytes of one finished child, each complete.
using LocalProcessOutput = host::ProcessOutput;

// Runs the located runtime CLI with the arguments as given (callers never quote them) and answers
// its raw result whatever the exit code, for callers that read JSON from a failed run. Fails with
// the locator's text unchanged, or "failed to run local Tessoran binary '{path}': {cause}". The
// child's PATH is child_path_value() when that gives a value. On Linux the CLI is started from
// its argument vector; on Windows through `cmd /d /s /c "…"`, which refuses arguments holding %,
// !, a carriage return or a line feed.
Result<LocalProcessOutput> run_local_tessoran_process(const std::vector<std::string>& args);

// The same run, answering the cleaned output: each stream decoded (bad bytes replaced) and
// cleaned of escapes, carriage returns and blank lines, the non-empty ones joined by "\n",
// standard output first. A non-zero exit fails with "tessoran {args} failed (exit code: {code}).
// {output}" (args joined by blanks as given, the code as a signed 32-bit number), without ".
// {output}" when the output is empty.
Result<std::string> run_local_tessoran_cli(const std::vector<std::string>& args);

// The bounded forms of the two runners above, for callers that must not wait for ever on a CLI
// that hangs (a dashboard poll holds a pool thread and a child while it waits). A child still
// running after `limit` is killed with what it started, and the run fails with
// run_limit_error(args, limit) whatever it printed; otherwise each behaves exactly as its
// unbounded form, texts included.
Result<LocalProcessOutput> run_local_tessoran_process_within(const std::vector<std::string>& args,
                                                             std::chrono::seconds limit);
Result<std::string> run_local_tessoran_cli_within(const std::vector<std::string>& args,
                                                  std::chrono::seconds limit);

// "tessoran {args} timed out after {limit} seconds" (args joined by blanks as given).
std::string run_limit_error(const std::vector<std::string>& args, std::chrono::seconds limit);

// Runs a PowerShell script text hidden: powershell -NoProfile -ExecutionPolicy Bypass -Command
// <script>, PATH = the candidate folders. Answers both streams trimmed and joined by "\n"
// (standard output first, empty ones left out); fails with "failed to run PowerShell command:
// {cause}" or "PowerShell command failed (exit code: {code}). {output}" (no ". {output}" when the
// output is empty). Only Windows has the program.
Result<std::string> run_powershell_command(std::string_view script);

// The same for a shell script text on Linux and macOS: bash -c <script>, PATH = the candidate
// folders; texts "failed to run bash command: {cause}" and "bash command failed (exit code:
// {code}). {output}".
Result<std::string> run_bash_command(std::string_view script);

// Runs a program found by the locator (node, npm, the registry CLI) from its argument vector, with
// PATH set to `child_path` when given (else inherited). Fails with the system's error text alone:
// each caller words its own failure.
Result<LocalProcessOutput> run_local_program(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::optional<std::string>& child_path);

}  // namespace studio::runtime
