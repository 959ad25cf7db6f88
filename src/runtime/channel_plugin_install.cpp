/*
 * Installs the Weixin channel plugin by running a packaged step script, either on this machine or
 * on a remote host over SSH. install_weixin_channel_plugin chooses the target OS, skips a local
 * install when the plugin already loads, finds the script, then hands off to
 * run_local_channel_plugin_script or install_on_host. The local runner sends each cleaned output
 * line to the diagnostic log and to the optional event sink; the remote one gathers output
 * silently. Both turn a non-zero exit into a failure whose text ends with the gathered output.
 */
#include "runtime/channel_plugin_install.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "common/unique_millis.hpp"
#include "common/utf8.hpp"
#include "host/host.hpp"
#include "host/process.hpp"
#include "runtime/channel_plugin_check.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/step_scripts.hpp"
#include "runtime/target_os.hpp"

namespace studio::runtime {

namespace {

constexpr std::string_view kStagedScriptTitle = "Install Weixin channel plugin";

// Output is appended after ". " only when there is some, so an empty run leaves the head alone.
std::string exit_failure(std::string head, std::string_view output) {
  if (!output.empty()) {
    head += ". ";
    head += output;
  }
  return head;
}

// Reports one line of a run: the diagnostic, then the event.
void report(const ChannelPluginLogContext& context, std::string_view stream,
            std::string_view line) {
  // Without a sink no event is sent, and the run still goes on.
  if (context.emit) {
    context.emit(records::ChannelPluginLogPayload{context.script_id, context.target_os,
                                                  std::string(stream), std::string(line)});
  }
}

// Staging folders of remote runs are named after these ids; two installs started in the same
// millisecond still get folders of their own.
UniqueMillis& remote_run_millis() {
  // Allocated once and never freed, so the counter is never destroyed at program exit.
  static UniqueMillis* const millis = new UniqueMillis();
  return *millis;
}

Result<WeixinPluginInstall> install_on_host(const records::RemoteTessoranConnectionRequest& remote,
                                            std::string_view target,
                                            const std::filesystem::path& script) {
  // Gives ids such as "weixin-" followed by a millisecond count, which names the staging folder on
  // the host.
  const std::string run_id = fmt::format("weixin-{}", remote_run_millis().take());
  std::vector<std::string> out_lines;
  std::vector<std::string> err_lines;
  std::string remote_path;
  // No heartbeat lines: a remote install reports nothing while it runs.
  auto status = Instance::remote(remote).run_step_script(
      script, run_id,
      [&](host::OutputStream stream, std::string_view line) {
        (stream == host::OutputStream::standard_output ? out_lines : err_lines).emplace_back(line);
      },
      {}, &remote_path);
  // This failure means the script could not be run at all, which is not the same as a non-zero
  // exit.
  if (!status) {
    return fail(std::move(status.error()));
  }
  // Each stream is joined with line feeds and cleaned on its own before join_outputs merges the
  // two.
  const std::string out = normalize_cli_output(fmt::format("{}", fmt::join(out_lines, "\n")));
  const std::string err = normalize_cli_output(fmt::format("{}", fmt::join(err_lines, "\n")));
  const std::string output = join_outputs(out, err);
  // A non-zero exit fails with the remote path and code, and the merged output is appended when
  // there is any.
  if (*status != 0) {
    return fail(exit_failure(fmt::format("remote channel plugin script '{}' failed (exit code: {})",
                                         remote_path, *status),
                             output));
  }
  return WeixinPluginInstall{std::string(target), remote_path, output};
}

}  // namespace

Result<std::string> run_local_channel_plugin_script(const ChannelPluginLogContext& context,
                                                    const std::filesystem::path& script) {
  // The path is turned into UTF-8, with any bad bytes replaced, for the log, the events and the
  // messages.
  const std::string path = utf8_lossy(script.string());
  host::write_diagnostic_line(
      fmt::format("[channel-plugin] starting script_id='{}' target_os='{}' path='{}'",
                  context.script_id, context.target_os, path));
  // A "system" line opens the run, so a listener sees the start before any script output.
  report(context, kPluginSystemStream,
         fmt::format("Starting {} on {}: {}", context.script_id, context.target_os, path));

  std::vector<std::string> collected;
  auto ran = run_local_script_lines(
      local_step_script_process(context.target_os, script, std::nullopt),
      [&](host::OutputStream which, std::string_view raw) {
        // Cleaned lines that come out empty are dropped from the log, the events and the collected
        // output alike.
        std::string line = normalize_cli_output(raw);
        if (line.empty()) {
          return;
        }
        const std::string_view stream = which == host::OutputStream::standard_output
                                            ? kPluginStdoutStream
                                            : kPluginStderrStream;
        host::write_diagnostic_line(
            fmt::format("[channel-plugin:{}:{}] {}", context.script_id, stream, line));
        report(context, stream, line);
        // The line is moved in only after report, which took its own copies of it.
        collected.push_back(std::move(line));
      });
  // This failure means the process could not be run, not that it exited badly.
  if (!ran) {
    return fail(fmt::format("failed to run channel plugin script '{}': {}", path, ran.error()));
  }
  // The collected lines, joined by line feeds, are the answer on success and the tail of the
  // failure text otherwise.
  std::string output = fmt::format("{}", fmt::join(collected, "\n"));
  if (ran->exit_code == 0) {
    host::write_diagnostic_line(
        fmt::format("[channel-plugin] finished script_id='{}' target_os='{}' status='success'",
                    context.script_id, context.target_os));
    report(context, kPluginSystemStream,
           fmt::format("Finished {} on {} successfully.", context.script_id, context.target_os));
    return output;
  }
  const std::int32_t code = ran->exit_code;
  host::write_diagnostic_line(fmt::format(
      "[channel-plugin] finished script_id='{}' target_os='{}' status='error' exit_code='{}'",
      context.script_id, context.target_os, code));
  // The failure is reported as a "system" event before the failure is returned.
  report(context, kPluginSystemStream,
         fmt::format("Failed {} on {} with exit code {}.", context.script_id, context.target_os,
                     code));
  return fail(exit_failure(
      fmt::format("channel plugin script '{}' failed (exit code: {})", path, code), output));
}

std::optional<std::filesystem::path> channel_plugin_script_path(
    const std::optional<std::filesystem::path>& resource_dir, std::string_view target_word) {
  // Searches the "channel_plugins" scripts for the target's script named by
  // kWeixinInstallScriptId; when there is none, no path is returned.
  return step_script_path(script_resources_dir(resource_dir), "channel_plugins", target_word,
                          kWeixinInstallScriptId);
}

Result<WeixinPluginInstall> install_weixin_channel_plugin(
    const ChannelPluginResources& resources, std::optional<std::string_view> target_os,
    const std::optional<records::RemoteTessoranConnectionRequest>& remote) {
  const Instance instance = Instance::of(remote);
  // A remote install with no OS given defaults to Linux, while a local one leaves the choice to
  // normalize_local_target_os.
  const std::string target(instance.is_remote()
                               ? normalize_target_os(target_os.value_or(kTargetLinux))
                               : normalize_local_target_os(target_os));

  // Only a local install is checked first: if the plugin already loads, a fixed path and output
  // are returned and no script runs, and the check's failure text is thrown away.
  if (!instance.is_remote() && check_channel_plugin_loaded(kWeixinPluginId)) {
    host::write_diagnostic_line(fmt::format(
        "[weixin-install] plugin already ready locally; skipping reinstall target_os='{}'",
        target));
    return WeixinPluginInstall{target, std::string(kWeixinAlreadyInstalledPath),
                               std::string(kWeixinAlreadyInstalledOutput)};
  }
  host::write_diagnostic_line(
      fmt::format("[weixin-install] starting install target_os='{}' remote='{}'", target,
                  instance.is_remote() ? "true" : "false"));
  // A remote Windows target is refused before any script is looked up.
  if (instance.is_remote() && target == kTargetWindows) {
    return fail("remote windows channel plugin install is not supported in this flow");
  }
  auto script = channel_plugin_script_path(resources.resource_dir, target);
  if (!script) {
    return fail(fmt::format("missing channel plugin install script for target '{}'", target));
  }
  return instance.choose(
      [&]() -> Result<WeixinPluginInstall> {
        // Only the local branch passes resources.emit, so only a local install sends log events.
        auto output = run_local_channel_plugin_script(
            {std::string(kWeixinInstallScriptId), target, resources.emit}, *script);
        if (!output) {
          return fail(std::move(output.error()));
        }
        // For a local install, the path in the result is the script's own path.
        return WeixinPluginInstall{target, utf8_lossy(script->string()), std::move(*output)};
      },
      [&](const records::RemoteTessoranConnectionRequest& connection) {
        return install_on_host(connection, target, *script);
      });
}

}  // namespace studio::runtime
