// The runners whose output is cleaned before it is answered.

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/windows_text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/program_location.hpp"

namespace studio::runtime {

namespace {

// Puts single spaces between the arguments for the failure wording, e.g. {"plugins", "list"} gives
// "plugins list" and so "tessoran plugins list failed"; an empty list gives "".
std::string joined_words(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) {
      text.push_back(' ');
    }
    text += word;
  }
  return text;
}

// One script text run hidden by the given interpreter with PATH = the candidate folders, answered
// as both streams trimmed and joined.
Result<std::string> run_script(host::ProcessSpec spec, std::string_view name) {
  // spec arrives by value, so adding PATH here leaves the caller's spec untouched; when
  // join_path_value answers nothing, no PATH entry is added.
  if (auto path = join_path_value(candidate_bin_dirs())) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  auto output = host::current().run(spec);
  if (!output) {
    return fail(fmt::format("failed to run {} command: {}", name, output.error()));
  }
  // Only decoded and trimmed, unlike cli_answer, so escapes the script prints stay in the answer
  // and in the failure detail.
  std::string text = join_process_output(output->stdout_bytes, output->stderr_bytes);
  if (output->exit_code != 0) {
    return fail(exit_code_failure(fmt::format("{} command failed", name),
                                  static_cast<std::int32_t>(output->exit_code), text));
  }
  return text;
}

// The cleaned output of a finished CLI run, or its exit-code failure.
Result<std::string> cli_answer(const std::vector<std::string>& args,
                               Result<LocalProcessOutput> output) {
  if (!output) {
    // A run that could not be started or finished passes its own error text unchanged, without the
    // command words.
    return fail(output.error());
  }
  // Each stream is cleaned on its own before joining, so an escape sequence left open in standard
  // output cannot swallow standard error.
  std::string text = join_outputs(normalize_cli_output(utf8_lossy(output->stdout_bytes)),
                                  normalize_cli_output(utf8_lossy(output->stderr_bytes)));
  if (output->exit_code != 0) {
    return fail(exit_code_failure(fmt::format("tessoran {} failed", joined_words(args)),
                                  static_cast<std::int32_t>(output->exit_code), text));
  }
  return text;
}

}  // namespace

Result<std::string> run_local_tessoran_cli(const std::vector<std::string>& args) {
  return cli_answer(args, run_local_tessoran_process(args));
}

Result<std::string> run_local_tessoran_cli_within(const std::vector<std::string>& args,
                                                  std::chrono::seconds limit) {
  // Gives the same answer as run_local_tessoran_cli; only the limit on how long the process may
  // run differs, and that is left to run_local_tessoran_process_within.
  return cli_answer(args, run_local_tessoran_process_within(args, limit));
}

Result<std::string> run_powershell_command(std::string_view script) {
  return run_script(host::ProcessSpec{.program = "powershell",
                                      .args = host::windows::powershell_command_args(script)},
                    "PowerShell");
}

Result<std::string> run_bash_command(std::string_view script) {
  // The whole script is the single argument after -c, so bash parses it itself; no quoting is
  // added here.
  return run_script(host::ProcessSpec{.program = "bash", .args = {"-c", std::string(script)}},
                    "bash");
}

}  // namespace studio::runtime
