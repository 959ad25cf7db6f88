/*
 * Starts child processes through the host layer and hands back their output. Both Tessoran runners
 * share run_cli_process, which locates the CLI and builds a ProcessSpec for the host: a wrapped
 * invocation on Windows, the plain argument vector elsewhere. It then sets the child's PATH and
 * runs the child, optionally under a time limit. run_local_program runs an already located program
 * with the caller's PATH.
 */
#include "runtime/local_runners.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/utf8.hpp"
#include "host/windows_text.hpp"
#include "runtime/program_location.hpp"

namespace studio::runtime {

namespace {

Result<LocalProcessOutput> run_cli_process(const std::vector<std::string>& args,
                                           std::optional<std::chrono::seconds> limit) {
  auto cli = locate_tessoran_binary();
  if (!cli) {
    return fail(cli.error());
  }
  // Every failure after the CLI is found is worded with its path, decoded lossily so that bytes
  // which are not valid UTF-8 still print.
  auto run_failed = [&](const std::string& cause) {
    return fail(
        fmt::format("failed to run local Tessoran binary '{}': {}", utf8_lossy(*cli), cause));
  };
  const host::Host& h = host::current();
  host::ProcessSpec spec;
  if (h.system_word() == "windows") {
    auto invocation = host::windows::cli_invocation(*cli, args);
    if (!invocation) {
      return run_failed(invocation.error());
    }
    spec.program = std::move(invocation->program);
    spec.args = std::move(invocation->args);
    spec.raw_command_line_tail = std::move(invocation->raw_tail);
  } else {
    spec.program = *cli;
    spec.args = args;
  }
  // Without a value the spec adds no PATH entry, so the child inherits this process's PATH.
  if (auto path = child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  spec.timeout = limit;
  auto output = h.run(spec);
  if (!output) {
    return run_failed(output.error());
  }
  // The timed-out flag counts only on a bounded run; the child's output is then dropped in favour
  // of the limit text.
  if (limit && output->timed_out) {
    return fail(run_limit_error(args, *limit));
  }
  return std::move(*output);
}

}  // namespace

Result<LocalProcessOutput> run_local_tessoran_process(const std::vector<std::string>& args) {
  return run_cli_process(args, std::nullopt);
}

Result<LocalProcessOutput> run_local_tessoran_process_within(const std::vector<std::string>& args,
                                                             std::chrono::seconds limit) {
  return run_cli_process(args, limit);
}

std::string run_limit_error(const std::vector<std::string>& args, std::chrono::seconds limit) {
  return fmt::format("tessoran {} timed out after {} seconds", fmt::join(args, " "), limit.count());
}

Result<LocalProcessOutput> run_local_program(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::optional<std::string>& child_path) {
  host::ProcessSpec spec{.program = path, .args = args};
  if (child_path) {
    spec.env.emplace_back("PATH", *child_path);
  }
  return host::current().run(spec);
}

}  // namespace studio::runtime
