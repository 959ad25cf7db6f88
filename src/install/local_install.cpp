#include "install/local_install.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "exec/host.hpp"
#include "install/local_runtime.hpp"

namespace studio::install {

Result<exec::StagedScripts> stage_local_install_scripts(std::string_view run_id,
                                                        const std::vector<InstallStep>& steps) {
  std::vector<exec::StepScript> planned;
  planned.reserve(steps.size());
  for (const InstallStep& step : steps) {
    planned.push_back({step.title, step.script_path});
  }
  return exec::stage_local_step_scripts(run_id, planned, exec::local_temp_dir());
}

Result<StepExit> run_local_install_step(const InstallReporter& reporter, std::string_view target_os,
                                        const std::filesystem::path& script) {
  const std::filesystem::path folder = script.parent_path();
  if (folder.empty()) {
    return fail(fmt::format("failed to determine script directory for '{}'", script.string()));
  }
  exec::ProcessSpec spec = exec::local_step_script_process(target_os, script, folder);
  // Lines are relayed as they come and never collected: a step may print without end.
  spec.capture = false;

  bool already_installed = false;
  auto relay_to = [&](std::string_view stream) {
    return [&reporter, &already_installed, stream](std::string_view line) {
      reporter.relay_output_line(stream, line, already_installed);
    };
  };
  exec::ScriptLineSplitter out_lines(relay_to(kStdoutStream));
  exec::ScriptLineSplitter err_lines(relay_to(kStderrStream));
  spec.on_text = [&](exec::OutputStream stream, std::string_view text) {
    if (stream == exec::OutputStream::standard_output) {
      out_lines.feed(text);
    } else {
      err_lines.feed(text);
    }
  };

  auto ran = exec::host().run(spec);
  out_lines.finish();
  err_lines.finish();
  if (!ran) {
    return fail(fmt::format("failed to start install process: {}", ran.error()));
  }
  const auto exit_code = static_cast<std::int32_t>(ran->exit_code);
  if (exit_code != 0) {
    return fail(fmt::format("install command exited with non-zero status ({})", exit_code));
  }
  return StepExit{0, already_installed};
}

void run_local_install(const LocalInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, run.steps.size());
  auto staged = stage_local_install_scripts(run.run_id, run.steps);
  if (!staged) {
    reporter.fail_run(staged.error(), 1);
    return;
  }
  reporter.started(run.target_os, "real", "pipeline");
  for (std::size_t i = 0; i < staged->steps.size(); ++i) {
    const exec::StepScript& step = staged->steps[i];
    begin_step(reporter, i, step.title, run.pacing.local_step_pause);
    auto result = run_local_install_step(reporter, run.target_os, step.script);
    if (!result) {
      fail_step(reporter, i, step.title, result.error(), 1);
      return;
    }
    if (i == 0 && result->already_installed) {
      finish_already_installed(
          reporter, kLocalDetectionLine, [] { return ensure_local_runtime(true); },
          result->exit_code);
      return;
    }
    succeed_step(reporter, i, step.title, /*completed_line=*/!result->already_installed);
  }
  reporter.done(true, 0);
}

}  // namespace studio::install
