#include "install/runtime_lifecycle.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "common/utf8.hpp"
#include "exec/step_scripts.hpp"
#include "exec/script_resources.hpp"
#include "exec/ssh_command.hpp"
#include "exec/text_helpers.hpp"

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
  std::string_view delimiter_prefix;
  std::string_view temp_template;
};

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

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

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

std::optional<std::string> log_or_null(std::string log) {
  if (log.empty())
    return std::nullopt;
  return log;
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.string());
}

Result<std::filesystem::path> find_script(const commands::App& app, std::string_view target,
                                          std::string_view missing, const ScriptJob& job) {
  std::optional<std::filesystem::path> scripts;
  if (auto resources = app.resource_dir())
    scripts = exec::script_resources_dir(*resources);
  auto script = exec::install_script_path(scripts, target, job.script_name);
  if (!script)
    return fail(runtime_format(missing, target));
  return *script;
}

// The local run: the script of this machine's system, its output as the answer's log.
Result<std::string> run_local_script(const commands::App& app, const ScriptJob& job) {
  const exec::Host& host = exec::host();
  std::string_view target = host.system_word();
  auto script = find_script(app, target, job.local_missing, job);
  if (!script)
    return fail(std::move(script.error()));
  exec::ProcessSpec spec = exec::local_step_script_process(target, *script, std::nullopt);
  auto output = host.run(spec);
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
  if (!in)
    return failed(std::error_code(errno, std::generic_category()).message());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    return failed("read error");
  std::string bytes = std::move(text).str();
  if (utf8_lossy(bytes) != bytes)
    return failed("stream did not contain valid UTF-8");
  return bytes;
}

// The remote run, once the target is known not to be Windows.
Result<std::string> run_remote_script(const commands::App& app,
                                      const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view target, const ScriptJob& job,
                                      const exec::SshHostContext& context) {
  auto script = find_script(app, target, job.remote_missing, job);
  if (!script)
    return fail(std::move(script.error()));
  auto text = read_script_text(*script, job);
  if (!text)
    return fail(std::move(text.error()));
  std::string delimiter = script_delimiter(job.delimiter_prefix, *text, unix_millis_now());
  // The script installs packages with npm: long work gets the long session time-out.
  auto session = exec::open_ssh_session(connection, exec::kSshLongTimeout, context);
  if (!session)
    return fail(std::move(session.error()));
  auto output = exec::run_remote_command(
      *session, remote_script_command(job.temp_template, delimiter, *text));
  if (!output)
    return fail(std::move(output.error()));
  std::string log = script_output_log(output->stdout_text, output->stderr_text);
  if (output->exit_status != 0)
    return fail(with_log(runtime_format(job.remote_failed, output->exit_status), log));
  return log;
}

}  // namespace

std::string script_output_log(std::string_view stdout_text, std::string_view stderr_text) {
  std::string log;
  for (std::string_view part : exec::collect_non_empty_texts(exec::trim_white_space(stdout_text),
                                                             exec::trim_white_space(stderr_text))) {
    if (!log.empty())
      log += '\n';
    log += part;
  }
  return log;
}

std::string script_delimiter(std::string_view prefix, std::string_view script_text,
                             std::uint64_t millis) {
  std::string delimiter = fmt::format("{}{}__", prefix, millis);
  while (script_text.find(delimiter) != std::string_view::npos)
    delimiter += "_X";
  return delimiter;
}

std::string remote_script_command(std::string_view temp_template, std::string_view delimiter,
                                  std::string_view script_text) {
  // mktemp picks a name nobody can have prepared in the shared /tmp; the trap removes the file
  // also when writing it fails under `set -e`, and keeps the exit status as it is.
  return fmt::format(
      "set -e\n"
      "TMP_SCRIPT=\"$(mktemp {0})\"\n"
      "trap 'rm -f \"$TMP_SCRIPT\"' EXIT\n"
      "cat > \"$TMP_SCRIPT\" <<'{1}'\n"
      "{2}\n"
      "{1}\n"
      "chmod +x \"$TMP_SCRIPT\"\n"
      "EXIT_CODE=0\n"
      "/bin/bash \"$TMP_SCRIPT\" || EXIT_CODE=$?\n"
      "rm -f \"$TMP_SCRIPT\"\n"
      "exit $EXIT_CODE",
      temp_template, delimiter, script_text);
}

Result<records::UpgradeTessoranRuntimeResponse> upgrade_runtime(
    const commands::App& app, records::UpgradeTessoranRuntimeRequest request,
    const exec::SshHostContext& context) {
  records::UpgradeTessoranRuntimeResponse response;
  response.success = true;
  if (!request.remote) {
    auto log = run_local_script(app, kUpgrade);
    if (!log)
      return fail(std::move(log.error()));
    response.message = "Tessoran upgrade finished.";
    response.log = log_or_null(std::move(*log));
    return response;
  }
  exec::TargetOs target = exec::normalize_target_os(request.remote_target_os);
  if (target == exec::kTargetWindows)
    return fail("Tessoran upgrade over SSH is not supported for Windows servers.");
  auto log = run_remote_script(app, *request.remote, target, kUpgrade, context);
  if (!log)
    return fail(std::move(log.error()));
  response.message = "Tessoran upgrade finished on the remote host.";
  response.log = log_or_null(std::move(*log));
  return response;
}

Result<records::CommandOutputResponse> uninstall_local_runtime(const commands::App& app) {
  auto output = run_local_script(app, kUninstall);
  if (!output)
    return fail(std::move(output.error()));
  return records::CommandOutputResponse{.success = true,
                                        .message = "Tessoran uninstalled successfully.",
                                        .output = log_or_null(std::move(*output))};
}

Result<records::CommandOutputResponse> uninstall_remote_runtime(
    const commands::App& app, records::UninstallRemoteTessoranRequest request,
    const exec::SshHostContext& context) {
  if (exec::trim_white_space(request.host).empty())
    return fail("remote host is required");
  if (exec::trim_white_space(request.username).empty())
    return fail("remote username is required");
  exec::TargetOs target = exec::normalize_target_os(request.target_os);
  if (target == exec::kTargetWindows)
    return fail("remote windows uninstall is not supported in this flow");
  auto output = run_remote_script(app, request.connection(), target, kUninstall, context);
  if (!output)
    return fail(std::move(output.error()));
  return records::CommandOutputResponse{
      .success = true,
      .message = "Tessoran uninstalled successfully on remote host.",
      .output = log_or_null(std::move(*output))};
}

}  // namespace studio::install
