#include "install/local_install.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "exec/host.hpp"
#include "exec/program_location.hpp"
#include "install/local_runtime.hpp"
#include "install/output_lines.hpp"

namespace studio::install {

namespace {

void remove_staging_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Result<std::filesystem::path> make_staging_folder(std::string_view run_id) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path temp = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  // A folder of our own, made atomically with mode 0700: a fixed name in a shared temporary
  // folder could have been made beforehand by someone else, who would then control the scripts.
  std::string pattern = (temp / fmt::format("tessoran-installer-{}-XXXXXX", run_id)).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(fmt::format("failed to create staging directory: {}", std::strerror(errno)));
  }
  return std::filesystem::path(pattern);
}

}  // namespace

Result<StagedScripts> stage_local_install_scripts(std::string_view run_id,
                                                  const std::vector<InstallStep>& steps) {
  auto folder = make_staging_folder(run_id);
  if (!folder) {
    return fail(std::move(folder.error()));
  }
  StagedScripts staged{*folder, {}};
  for (const InstallStep& step : steps) {
    const std::filesystem::path name = step.script_path.filename();
    if (name.empty()) {
      return fail(fmt::format("invalid script path: {}", step.script_path.string()));
    }
    std::filesystem::path target = staged.folder / name;
    std::error_code ec;
    std::filesystem::copy_file(step.script_path, target,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      return fail(fmt::format("failed to stage script '{}' to '{}': {}", step.script_path.string(),
                              target.string(), ec.message()));
    }
    staged.steps.push_back(InstallStep{step.title, std::move(target)});
  }
  return staged;
}

StepCommand local_step_command(std::string_view target_os, const std::filesystem::path& script) {
  if (target_os == "windows") {
    return {"powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script.string()}};
  }
  return {"bash", {script.string()}};
}

Result<StepExit> run_local_install_step(const InstallReporter& reporter, std::string_view target_os,
                                        const std::filesystem::path& script) {
  const std::filesystem::path folder = script.parent_path();
  if (folder.empty()) {
    return fail(fmt::format("failed to determine script directory for '{}'", script.string()));
  }
  StepCommand command = local_step_command(target_os, script);
  exec::ProcessSpec spec;
  spec.program = std::move(command.program);
  spec.args = std::move(command.args);
  spec.working_dir = folder.string();
  if (auto path = exec::child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  // Lines are relayed as they come and never collected: a step may print without end.
  spec.capture = false;

  bool already_installed = false;
  OutputLineSplitter out_lines;
  OutputLineSplitter err_lines;
  auto relay_to = [&](std::string_view stream) {
    return [&reporter, &already_installed, stream](std::string_view line) {
      reporter.relay_output_line(stream, line, already_installed);
    };
  };
  const auto relay_out = relay_to(kStdoutStream);
  const auto relay_err = relay_to(kStderrStream);
  spec.on_text = [&](exec::OutputStream stream, std::string_view text) {
    if (stream == exec::OutputStream::standard_output) {
      out_lines.feed(text, relay_out);
    } else {
      err_lines.feed(text, relay_err);
    }
  };

  auto ran = exec::host().run(spec);
  out_lines.finish(relay_out);
  err_lines.finish(relay_err);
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
    const InstallStep& step = staged->steps[i];
    begin_step(reporter, i, step.title, run.pacing.local_step_pause);
    auto result = run_local_install_step(reporter, run.target_os, step.script_path);
    if (!result) {
      fail_step(reporter, i, step.title, result.error(), 1);
      remove_staging_folder(staged->folder);
      return;
    }
    if (i == 0 && result->already_installed) {
      finish_already_installed(
          reporter, kLocalDetectionLine, [] { return ensure_local_runtime(true); },
          result->exit_code);
      remove_staging_folder(staged->folder);
      return;
    }
    succeed_step(reporter, i, step.title, /*completed_line=*/!result->already_installed);
  }
  reporter.done(true, 0);
  remove_staging_folder(staged->folder);
}

}  // namespace studio::install
