/*
 * Runs a planned install on a remote host over one SSH session. run_remote_install opens the
 * session, stages the step scripts in a folder on the host, runs them in order through
 * run_staged_steps, and removes the folder afterwards. Each step goes through
 * run_remote_install_step, which streams output lines to the reporter and sends heartbeat lines
 * while the step is silent. The reporter is the only outlet, so failures become events rather than
 * return values. When the first step reports an existing install, the run turns to preparing that
 * runtime instead.
 */
#include "install/remote_install.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "common/text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/remote_runtime.hpp"
#include "runtime/remote_staging.hpp"
#include "runtime/step_scripts.hpp"
#include "ssh/command.hpp"

namespace studio::install {

namespace {

// The runtime preparation of the already-installed ending: the configuration file put in shape
// (over sessions of its own), then the gateway brought up over the run's session.
Result<void> prepare_remote_runtime(const RemoteInstallRun& run, const ssh::SshSession& session) {
  // Normalisation must finish before the gateway step reuses the run's session. A failure here
  // returns before the gateway is touched.
  if (auto normalized = runtime::normalize_remote_config(run.request.connection()); !normalized) {
    return normalized;
  }
  return runtime::run_remote_preparation(session, /*ensure_gateway=*/true);
}

// Runs the staged steps; the caller removes the staging folder afterwards, whatever happened.
void run_staged_steps(const RemoteInstallRun& run, const InstallReporter& reporter,
                      const ssh::SshSession& session, const runtime::RemoteStaging& staging) {
  // Step indexes start at 0 so the reporter can match each event to the planned step. Failures
  // without a remote status are reported with exit code 1.
  for (std::size_t i = 0; i < staging.steps.size(); ++i) {
    const runtime::RemoteStaging::Step& step = staging.steps[i];
    begin_step(reporter, i, step.title, run.pacing.remote_step_pause);
    // Only the script's file name is passed to the command builder along with the staging folder.
    // A build failure fails the step before anything runs remotely.
    auto command = runtime::remote_step_script_command(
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
    // Only the first step can end the run early. Its already-installed marker hands off to
    // finish_already_installed with the runtime preparation deferred as a callback, and the later
    // steps never run.
    if (i == 0 && result->already_installed) {
      finish_already_installed(
          reporter, kRemoteDetectionLine, [&] { return prepare_remote_runtime(run, session); },
          result->exit_status);
      return;
    }
    // The step's own status becomes the reported exit code, e.g. exit 2 gives "remote install step
    // 'X' failed (exit code: 2)" reported with 2.
    if (result->exit_status != 0) {
      fail_step(reporter, i, step.title,
                fmt::format("remote install step '{}' failed (exit code: {})", step.title,
                            result->exit_status),
                result->exit_status);
      return;
    }
    succeed_step(reporter, i, step.title, /*completed_line=*/false);
  }
  // Reached only when every step succeeded.
  reporter.done(true, 0);
}

}  // namespace

Result<RemoteStepExit> run_remote_install_step(const InstallReporter& reporter,
                                               const ssh::SshSession& session,
                                               std::string_view step_command) {
  // Set through the relay when an output line carries the already-installed marker; it is read
  // once the script has returned.
  bool already_installed = false;
  auto status = runtime::run_remote_script_lines(
      session, step_command,
      [&](host::OutputStream stream, std::string_view line) {
        reporter.relay_output_line(
            stream == host::OutputStream::standard_output ? kStdoutStream : kStderrStream, line,
            already_installed);
      },
      [&](std::chrono::seconds silent_for) {
        reporter.log(kSystemStream, remote_heartbeat_line(silent_for));
      });
  // A transport error means there is no exit status to report. Otherwise the status is returned
  // for the caller to judge.
  if (!status)
    return fail(std::move(status.error()));
  return RemoteStepExit{*status, already_installed};
}

std::string remote_heartbeat_line(std::chrono::seconds silent_for) {
  return fmt::format("[installer] Remote step is still running with no new output ({}s elapsed).",
                     silent_for.count());
}

void run_remote_install(const RemoteInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, run.steps.size());
  // One long-timeout session serves staging, every step and the cleanup.
  auto session = ssh::open_ssh_session(run.request.connection(), ssh::kSshLongTimeout);
  if (!session) {
    reporter.fail_run(session.error(), 1);
    return;
  }
  // stage_remote_script fills this with any folder it created, so a half-made folder can still be
  // removed when staging fails.
  std::string made_folder;
  auto staging = runtime::stage_remote_script(*session, run.run_id, run.steps, &made_folder);
  if (!staging) {
    reporter.fail_run(staging.error(), 1);
    // Half-staged scripts are of no use to anyone; the host keeps nothing of a failed run.
    runtime::remove_remote_staging(*session, made_folder);
    return;
  }
  reporter.started(run.target_os, "real", staging->folder);
  run_staged_steps(run, reporter, *session, *staging);
  runtime::remove_remote_staging(*session, staging->folder);
}

}  // namespace studio::install
