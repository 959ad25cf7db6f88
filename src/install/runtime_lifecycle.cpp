/*
 * Upgrades or uninstalls the runtime by running a bundled script, either on this machine or on a
 * remote host over SSH. A ScriptJob holds the names and message patterns that tell the two jobs
 * apart, and the shared helpers all take it. find_script locates the script for a target system,
 * run_local_script runs it as a process, and run_remote_script reads it, wraps it in one shell
 * command and runs that command remotely. Success answers carry the trimmed, joined output as a
 * log, null when empty. Failures append that log to their message.
 */
#include "install/runtime_lifecycle.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/step_scripts.hpp"
#include "runtime/target_os.hpp"
#include "ssh/command.hpp"
#include "ssh/remote_file.hpp"

namespace studio::install {

namespace {

// What tells an upgrade from an uninstall; everything else is the same procedure.
struct ScriptJob {
  std::string_view script_name;
  std::string_view local_missing;   // {} = target word
  std::string_view remote_missing;  // {} = target word
  std::string_view start_failed;    // {} = script path, cause
  std::string_view local_failed;    // {} = script path, exit code
  std::string_view read_failed;     // {} = script path, cause
  std::string_view remote_failed;   // {} = exit status
  // This is the start of the heredoc end marker, which ssh::heredoc_delimiter combines with the
  // time in milliseconds and the script text.
  std::string_view delimiter_prefix;
  // mktemp replaces the trailing X's to name the remote copy of the script.
  std::string_view temp_template;
};

// The patterns are filled at run time, so the number of {} in each must match the arguments its
// caller passes.
constexpr ScriptJob kUpgrade{
    .script_name = "upgrade_tessoran",
    .local_missing = "missing upgrade script for target '{}'",
    .remote_missing = "missing remote upgrade script for target '{}'",
    .start_failed = "failed to run upgrade script '{}': {}",
    .local_failed = "upgrade script '{}' failed (exit code: {})",
    .read_failed = "failed to read upgrade script '{}': {}",
    .remote_failed = "remote Tessoran upgrade failed (exit code: {})",
    .delimiter_prefix = "__TESSORAN_UPGRADE_SCRIPT_",
    .temp_template = "/tmp/tessoran-studio-upgrade-XXXXXXXXXX",
};

constexpr ScriptJob kUninstall{
    .script_name = "uninstall_tessoran",
    .local_missing = "missing uninstall script for target '{}'",
    .remote_missing = "missing uninstall script for target '{}'",
    .start_failed = "failed to run uninstall script '{}': {}",
    .local_failed = "uninstall script '{}' failed (exit code: {})",
    .read_failed = "failed to read uninstall script '{}': {}",
    .remote_failed = "remote uninstall failed (exit code: {})",
    .delimiter_prefix = "__TESSORAN_UNINSTALL_SCRIPT_",
    .temp_template = "/tmp/tessoran-studio-uninstall-XXXXXXXXXX",
};

// fmt::runtime is needed because the patterns are struct fields rather than compile-time literals.
// A mismatched pattern makes fmt throw its format error at run time.
std::string runtime_format(std::string_view pattern, auto&&... values) {
  return fmt::format(fmt::runtime(pattern), std::forward<decltype(values)>(values)...);
}

// "<text>" when the log is empty, "<text>. <log>" otherwise.
std::string with_log(std::string text, const std::string& log) {
  if (!log.empty()) {
    text += ". ";
    text += log;
  }
  return text;
}

// Empty output becomes null, so the answer carries no log rather than an empty one.
std::optional<std::string> log_or_null(std::string log) {
  if (log.empty())
    return std::nullopt;
  return log;
}

// Lossy conversion keeps messages valid UTF-8 even for paths with undecodable bytes.
std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.string());
}

Result<std::filesystem::path> find_script(const App& app, std::string_view target,
                                          std::string_view missing, const ScriptJob& job) {
  std::optional<std::filesystem::path> scripts;
  // Without a resource directory the lookup runs with no scripts folder. A missing script fails
  // with the job's pattern, e.g. "missing upgrade script for target '<target>'".
  if (auto resources = app.resource_dir())
    scripts = runtime::script_resources_dir(*resources);
  auto script = runtime::install_script_path(scripts, target, job.script_name);
  if (!script)
    return fail(runtime_format(missing, target));
  return *script;
}

// The local run: the script of this machine's system, its output as the answer's log.
Result<std::string> run_local_script(const App& app, const ScriptJob& job) {
  const host::Host& host = host::current();
  std::string_view target = host.system_word();
  auto script = find_script(app, target, job.local_missing, job);
  if (!script)
    return fail(std::move(script.error()));
  host::ProcessSpec spec = runtime::local_step_script_process(target, *script, std::nullopt);
  auto output = host.run(spec);
  // Failing to start the process is reported with its cause. A non-zero exit is reported below
  // with the exit code and the log.
  if (!output)
    return fail(runtime_format(job.start_failed, path_text(*script), output.error()));
  std::string log =
      script_output_log(utf8_lossy(output->stdout_bytes), utf8_lossy(output->stderr_bytes));
  if (output->exit_code != 0) {
    auto code = static_cast<std::int32_t>(output->exit_code);
    return fail(with_log(runtime_format(job.local_failed, path_text(*script), code), log));
  }
  return log;
}

Result<std::string> read_script_text(const std::filesystem::path& script, const ScriptJob& job) {
  auto failed = [&](std::string_view cause) {
    return fail(runtime_format(job.read_failed, path_text(script), cause));
  };
  std::ifstream in(script, std::ios::binary);
  // errno is read straight after the failed open to give the cause text.
  if (!in)
    return failed(std::error_code(errno, std::generic_category()).message());
  std::ostringstream text;
  text << in.rdbuf();
  // bad() flags a read failure, not reaching the end of the file.
  if (in.bad())
    return failed("read error");
  std::string bytes = std::move(text).str();
  // A lossy round trip that changes the bytes means the file was not valid UTF-8. The script is
  // refused rather than sent altered.
  if (utf8_lossy(bytes) != bytes)
    return failed("stream did not contain valid UTF-8");
  return bytes;
}

// The remote run, once the target is known not to be Windows.
Result<std::string> run_remote_script(const App& app,
                                      const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view target, const ScriptJob& job) {
  auto script = find_script(app, target, job.remote_missing, job);
  if (!script)
    return fail(std::move(script.error()));
  auto text = read_script_text(*script, job);
  if (!text)
    return fail(std::move(text.error()));
  // The marker is built from the script text and the current time, so it differs from run to run.
  std::string delimiter = script_delimiter(job.delimiter_prefix, *text, unix_millis_now());
  // The script installs packages with npm: long work gets the long session time-out.
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session)
    return fail(std::move(session.error()));
  // The whole script travels inside this one command, with no separate file transfer.
  auto output =
      ssh::run_remote_command(*session, remote_script_command(job.temp_template, delimiter, *text));
  if (!output)
    return fail(std::move(output.error()));
  // Remote output already arrives as text, unlike the local run's bytes.
  std::string log = script_output_log(output->stdout_text, output->stderr_text);
  if (output->exit_status != 0)
    return fail(with_log(runtime_format(job.remote_failed, output->exit_status), log));
  return log;
}

}  // namespace

std::string script_output_log(std::string_view stdout_text, std::string_view stderr_text) {
  return runtime::join_outputs(trim_white_space(stdout_text), trim_white_space(stderr_text));
}

std::string script_delimiter(std::string_view prefix, std::string_view script_text,
                             std::uint64_t millis) {
  return ssh::heredoc_delimiter(prefix, millis, script_text);
}

// Using `|| EXIT_CODE=$?` keeps set -e from aborting when the script fails, so the explicit rm
// still runs and the script's status is returned, e.g. a script exiting 3 makes the command exit
// 3.
std::string remote_script_command(std::string_view temp_template, std::string_view delimiter,
                                  std::string_view script_text) {
  // mktemp picks a name nobody can have prepared in the shared /tmp; the trap removes the file
  // also when writing it fails under `set -e`, and keeps the exit status as it is.
  return fmt::format(
      "set -e\n"
      "TMP_SCRIPT=\"$(mktemp {0})\"\n"
      "trap 'rm -f \"$TMP_SCRIPT\"' EXIT\n"
      "{1}\n"
      "chmod +x \"$TMP_SCRIPT\"\n"
      "EXIT_CODE=0\n"
      "/bin/bash \"$TMP_SCRIPT\" || EXIT_CODE=$?\n"
      "rm -f \"$TMP_SCRIPT\"\n"
      "exit $EXIT_CODE",
      temp_template, ssh::heredoc_write("\"$TMP_SCRIPT\"", delimiter, script_text));
}

Result<records::UpgradeTessoranRuntimeResponse> upgrade_runtime(
    const App& app, records::UpgradeTessoranRuntimeRequest request) {
  // The instance decides local or remote once; is_remote below uses the same choice to pick the
  // message.
  const runtime::Instance instance = runtime::Instance::of(request.remote);
  auto log = instance.choose(
      [&] { return run_local_script(app, kUpgrade); },
      [&](const records::RemoteTessoranConnectionRequest& connection) -> Result<std::string> {
        runtime::TargetOs target = runtime::normalize_target_os(request.remote_target_os);
        // Windows is refused before any script lookup or session, since the remote command runs
        // the script with /bin/bash.
        if (target == runtime::kTargetWindows)
          return fail("Tessoran upgrade over SSH is not supported for Windows servers.");
        return run_remote_script(app, connection, target, kUpgrade);
      });
  if (!log)
    return fail(std::move(log.error()));
  records::UpgradeTessoranRuntimeResponse response;
  response.success = true;
  response.message = instance.is_remote() ? "Tessoran upgrade finished on the remote host."
                                          : "Tessoran upgrade finished.";
  response.log = log_or_null(std::move(*log));
  return response;
}

Result<records::CommandOutputResponse> uninstall_local_runtime(const App& app) {
  auto output = run_local_script(app, kUninstall);
  if (!output)
    return fail(std::move(output.error()));
  return records::CommandOutputResponse{.success = true,
                                        .message = "Tessoran uninstalled successfully.",
                                        .output = log_or_null(std::move(*output))};
}

Result<records::CommandOutputResponse> uninstall_remote_runtime(
    const App& app, records::UninstallRemoteTessoranRequest request) {
  // Host and username are only checked for being blank after trimming.
  if (trim_white_space(request.host).empty())
    return fail("remote host is required");
  if (trim_white_space(request.username).empty())
    return fail("remote username is required");
  runtime::TargetOs target = runtime::normalize_target_os(request.target_os);
  // Windows is refused before any script lookup or session opens.
  if (target == runtime::kTargetWindows)
    return fail("remote windows uninstall is not supported in this flow");
  auto output = run_remote_script(app, request.connection(), target, kUninstall);
  if (!output)
    return fail(std::move(output.error()));
  return records::CommandOutputResponse{
      .success = true,
      .message = "Tessoran uninstalled successfully on remote host.",
      .output = log_or_null(std::move(*output))};
}

}  // namespace studio::install
