/*
 * Each Instance method branches once on whether remote_ holds a connection. Without one it uses
 * the local runners and config helpers; with one it opens an SSH session or calls the host-side
 * helpers. Errors from path lookup, session opening, reading and staging are passed on unchanged
 * through fail. run_step_script has the strictest order: stage, report the path, build the
 * command, run, then remove the staging folder on every path once staging has begun.
 */
#include "runtime/instance.hpp"

#include "host/host.hpp"
#include "runtime/gateway_call.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/remote_cli.hpp"
#include "runtime/remote_config.hpp"
#include "runtime/remote_staging.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

Result<std::string> Instance::run_cli(const std::vector<std::string>& args,
                                      std::chrono::seconds session_timeout) const {
  if (!remote_) {
    return run_local_tessoran_cli(args);
  }
  // A fresh session is opened for every CLI run, with the caller's time-out (40 seconds unless
  // given).
  auto session = ssh::open_ssh_session(*remote_, session_timeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  return run_remote_tessoran_cli(*session, args);
}

Result<nlohmann::json> Instance::call_gateway(std::string_view method,
                                              const nlohmann::json& params) const {
  return remote_ ? call_gateway_on_host(*remote_, method, params)
                 : call_gateway_local(method, params);
}

Result<TessoranConfig> Instance::read_config() const {
  if (!remote_) {
    auto path = local_config_path();
    if (!path) {
      return fail(std::move(path.error()));
    }
    return read_local_config(*path);
  }
  auto text = read_remote_config(*remote_);
  if (!text) {
    return fail(std::move(text.error()));
  }
  // An absent remote file comes back as an empty optional; reading it as "" lets
  // parse_remote_config_text treat it like a blank file.
  return parse_remote_config_text(text->value_or(""));
}

Result<ConfigWriteResult> Instance::write_config(const ConfigEdit& edit,
                                                 const ConfigWriteRule& rule) const {
  if (remote_) {
    return write_remote_config_document(*remote_, edit, rule);
  }
  auto path = local_config_path();
  if (!path) {
    return fail(std::move(path.error()));
  }
  return write_local_config_file(*path, edit, rule);
}

Result<std::int32_t> Instance::run_step_script(
    const std::filesystem::path& script, std::string_view staging_id,
    const ScriptLineHandler& on_line,
    const std::function<void(std::chrono::seconds silent_for)>& on_silence,
    std::string* ran_at) const {
  if (!remote_) {
    // Locally the script runs where it lies, so its own path is where it ran and there is nothing
    // to stage or remove.
    if (ran_at != nullptr) {
      *ran_at = script.string();
    }
    auto ran = run_local_script_lines(
        local_step_script_process(host::current().system_word(), script, std::nullopt), on_line);
    if (!ran) {
      return fail(std::move(ran.error()));
    }
    return ran->exit_code;
  }
  // Step scripts can run long, so this session uses the long time-out rather than the 40-second
  // default of run_cli.
  auto session = ssh::open_ssh_session(*remote_, ssh::kSshLongTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  // Handed to the staging call so that the failure branch below still has a folder name to remove
  // when staging stops partway.
  std::string made_folder;
  auto staging = stage_remote_script(
      *session, staging_id, {StepScript{script.filename().string(), script}}, &made_folder);
  if (!staging) {
    remove_remote_staging(*session, made_folder);
    return fail(std::move(staging.error()));
  }
  // Exactly one script was staged, so the first step is its copy.
  if (ran_at != nullptr) {
    *ran_at = staging->steps.front().remote_path;
  }
  auto command = remote_step_script_command(
      staging->folder,
      std::filesystem::path(staging->steps.front().remote_path).filename().string());
  // An empty on_silence is swapped for a no-op so the runner can always call it. A failure to
  // build the command becomes the status instead of an early return, so the cleanup below still
  // runs.
  Result<std::int32_t> status = command ? run_remote_script_lines(
                                              *session, *command, on_line,
                                              on_silence ? on_silence : [](std::chrono::seconds) {})
                                        : Result<std::int32_t>(fail(std::move(command.error())));
  // Runs on success and failure alike, before the status is returned, which is why the path
  // reported through ran_at no longer exists afterwards.
  remove_remote_staging(*session, staging->folder);
  return status;
}

}  // namespace studio::runtime
