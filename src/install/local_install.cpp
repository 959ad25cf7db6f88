/*
 * Stages the planned step scripts, then runs them in order through run_local_install_step,
 * relaying output as events and stopping at the first failure. One reporter serves every step. A
 * first step that reports the runtime already installed ends the run early through
 * finish_already_installed, which ensures the local runtime with its gateway.
 */
#include "install/local_install.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "host/host.hpp"
#include "runtime/local_runtime.hpp"

namespace studio::install {

Result<runtime::StagedScripts> stage_local_install_scripts(std::string_view run_id,
                                                           const std::vector<InstallStep>& steps) {
  // Only each step's title and script go to staging, in plan order.
  std::vector<runtime::StepScript> planned;
  planned.reserve(steps.size());
  for (const InstallStep& step : steps) {
    planned.push_back({step.title, step.script});
  }
  return runtime::stage_local_step_scripts(run_id, planned);
}

Result<StepExit> run_local_install_step(const InstallReporter& reporter, std::string_view target_os,
                                        const std::filesystem::path& script) {
  const std::filesystem::path folder = script.parent_path();
  if (folder.empty()) {
    return fail(fmt::format("failed to determine script directory for '{}'", script.string()));
  }
  // Set through the relay callback, which captures it by reference, and read once the process has
  // ended.
  bool already_installed = false;
  auto ran = runtime::run_local_script_lines(
      runtime::local_step_script_process(target_os, script, folder),
      [&](host::OutputStream stream, std::string_view line) {
        reporter.relay_output_line(
            stream == host::OutputStream::standard_output ? kStdoutStream : kStderrStream, line,
            already_installed);
      });
  if (!ran) {
    return fail(fmt::format("failed to start install process: {}", ran.error()));
  }
  // An output drain that timed out is logged on the system stream but does not fail the step.
  if (ran->drain_timed_out) {
    reporter.log(kSystemStream, kDrainTimedOutLine);
  }
  if (ran->exit_code != 0) {
    return fail(fmt::format("install command exited with non-zero status ({})", ran->exit_code));
  }
  return StepExit{0, already_installed};
}

void run_local_install(const LocalInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, run.steps.size());
  auto staged = stage_local_install_scripts(run.run_id, run.steps);
  if (!staged) {
    // Reported with exit code 1 before the started event is sent, so such a run has no started
    // event.
    reporter.fail_run(staged.error(), 1);
    return;
  }
  reporter.started(run.target_os, "real", "pipeline");
  for (std::size_t i = 0; i < staged->steps.size(); ++i) {
    const runtime::StepScript& step = staged->steps[i];
    begin_step(reporter, i, step.title, run.pacing.local_step_pause);
    auto result = run_local_install_step(reporter, run.target_os, step.script);
    if (!result) {
      fail_step(reporter, i, step.title, result.error(), 1);
      return;
    }
    // Only the first step can end the run this way; later steps with the same flag just skip their
    // completed line.
    if (i == 0 && result->already_installed) {
      finish_already_installed(
          reporter, kLocalDetectionLine, [] { return runtime::ensure_local_runtime(true); },
          result->exit_code);
      return;
    }
    succeed_step(reporter, i, step.title, /*completed_line=*/!result->already_installed);
  }
  reporter.done(true, 0);
}

}  // namespace studio::install
