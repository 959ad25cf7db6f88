#include "install/remote_install.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "exec/cli_output.hpp"
#include "exec/ssh_command.hpp"
#include "exec/step_scripts.hpp"
#include "exec/text_helpers.hpp"
#include "install/prepare_runtime.hpp"
#include "install/remote_output.hpp"
#include "install/remote_staging.hpp"

namespace studio::install {

namespace {

// The runtime preparation of the already-installed ending: the configuration file put in shape
// (over sessions of its own), then the gateway brought up over the run's session.
Result<void> prepare_remote_runtime(const RemoteInstallRun& run, const exec::SshSession& session) {
  if (auto normalized = normalize_remote_config(clone_prepare_runtime_request(run.request));
      !normalized) {
    return fail(std::move(normalized.error()));
  }
  auto ran = exec::run_remote_command(session, kRemoteGatewayScript);
  if (!ran)
    return fail(std::move(ran.error()));
  if (ran->exit_status == 0)
    return {};
  const std::string cleaned(exec::trim_white_space(exec::normalize_cli_output(ran->stderr_text)));
  if (cleaned.empty()) {
    return fail(
        fmt::format("failed to prepare remote Tessoran runtime (exit code: {})", ran->exit_status));
  }
  return fail(fmt::format("failed to prepare remote Tessoran runtime (exit code: {}): {}",
                          ran->exit_status, cleaned));
}

// Runs the staged steps; the caller removes the staging folder afterwards, whatever happened.
void run_staged_steps(const RemoteInstallRun& run, const InstallReporter& reporter,
                      const exec::SshSession& session, const RemoteStaging& staging) {
  for (std::size_t i = 0; i < staging.steps.size(); ++i) {
    const RemoteStaging::Step& step = staging.steps[i];
    begin_step(reporter, i, step.title, run.pacing.remote_step_pause);
    auto command = exec::remote_step_script_command(
        staging.folder, std::filesystem::path(step.remote_path).filename().string());
    if (!command) {
      fail_step(reporter, i, step.title, command.error(), 1);
      return;
    }
    auto result = run_remote_install_step(reporter, session, *command);
    if (!result) {
      fail_step(reporter, i, step.title, result.error(), 1);
      return;
    }
    if (i == 0 && result->already_installed) {
      finish_already_installed(
          reporter, kRemoteDetectionLine, [&] { return prepare_remote_runtime(run, session); },
          result->exit_status);
      return;
    }
    if (result->exit_status != 0) {
      fail_step(reporter, i, step.title,
                fmt::format("remote install step '{}' failed (exit code: {})", step.title,
                            result->exit_status),
                result->exit_status);
      return;
    }
    succeed_step(reporter, i, step.title, /*completed_line=*/false);
  }
  reporter.done(true, 0);
}

}  // namespace

Result<RemoteStepExit> run_remote_install_step(const InstallReporter& reporter,
                                               const exec::SshSession& session,
                                               std::string_view step_command) {
  bool already_installed = false;
  RemoteOutputRelay out(reporter, kStdoutStream);
  RemoteOutputRelay err(reporter, kStderrStream);
  SilenceWatch silence(SilenceWatch::Clock::now());

  auto status = exec::run_remote_command_streaming(
      session, step_command,
      [&](exec::RemoteStream stream, std::string_view bytes) {
        silence.note_output(SilenceWatch::Clock::now());
        (stream == exec::RemoteStream::standard_output ? out : err)
            .relay_chunk(bytes, already_installed);
      },
      [&] {
        if (auto silent = silence.heartbeat_due(SilenceWatch::Clock::now()))
          reporter.log(kSystemStream, remote_heartbeat_line(*silent));
      });
  // What came before a failure is shown too.
  out.relay_rest(already_installed);
  err.relay_rest(already_installed);
  if (!status)
    return fail(std::move(status.error()));
  return RemoteStepExit{*status, already_installed};
}

void run_remote_install(const RemoteInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, run.steps.size());
  auto session = exec::open_ssh_session(run.request.connection(), exec::kSshLongTimeout);
  if (!session) {
    reporter.fail_run(session.error(), 1);
    return;
  }
  std::string made_folder;
  auto staging = stage_remote_script(*session, run.run_id, run.steps, &made_folder);
  if (!staging) {
    reporter.fail_run(staging.error(), 1);
    // Half-staged scripts are of no use to anyone; the host keeps nothing of a failed run.
    remove_remote_staging(*session, made_folder);
    return;
  }
  reporter.started(run.target_os, "real", staging->folder);
  run_staged_steps(run, reporter, *session, *staging);
  remove_remote_staging(*session, staging->folder);
}

}  // namespace studio::install
