/*
 * Prepares the runtime plugin a provider asks for, either on this machine through the local CLI or
 * on a remote host over SSH. prepare_provider checks the ids, picks the Weixin install script or
 * the generic plugin path, and lets runtime::Instance::choose decide between here and the host.
 * The generic path runs install, then update when the install text reports a conflict, then
 * enable, then a gateway restart. is_plugin_install_conflict and with_details shape those
 * decisions and their messages. Each helper stops at its first failure and returns that text
 * unchanged or wrapped.
 */
#include "install/provider_preparation.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "app/channel_plugin_resources.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "host/process.hpp"
#include "runtime/channel_plugin_check.hpp"
#include "runtime/channel_plugin_install.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/gateway_launcher.hpp"
#include "runtime/instance.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/local_runtime.hpp"
#include "runtime/provider_id.hpp"
#include "runtime/remote_runtime.hpp"
#include "runtime/target_os.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::install {

namespace {

using Connection = records::RemoteTessoranConnectionRequest;

// Each phrase is matched as a substring of the lower-cased failure text, so wording such as
// "Plugin foo Already Installed." still counts as a conflict.
constexpr std::array<std::string_view, 3> kConflictPhrases = {"already exists", "already installed",
                                                              "is already present"};

// Appends ": details" only when there is something to add, e.g. ("failed to enable remote Tessoran
// plugin 'x'", "") stays as the head alone.
std::string with_details(std::string head, std::string_view details) {
  if (!details.empty()) {
    head += ": ";
    head += details;
  }
  return head;
}

// The local Weixin path runs the install with no target OS and no connection. Only once that
// succeeds is the plugin checked as loaded, and that check's result becomes the answer.
Result<void> prepare_weixin_here(const App& app) {
  if (auto installed =
          runtime::install_weixin_channel_plugin(channel_plugin_resources(app), std::nullopt, {});
      !installed) {
    return fail(std::move(installed.error()));
  }
  return runtime::check_channel_plugin_loaded(runtime::kWeixinPluginId);
}

// The remote Weixin path always installs with the Linux target. No load check follows, so success
// means the install call itself returned without error.
Result<void> prepare_weixin_on_host(const App& app, const Connection& connection) {
  auto installed = runtime::install_weixin_channel_plugin(channel_plugin_resources(app),
                                                          runtime::kTargetLinux, connection);
  if (!installed) {
    return fail(std::move(installed.error()));
  }
  return {};
}

Result<void> prepare_plugin_here(const std::string& plugin_id, const std::string& target) {
  if (auto installed = runtime::run_local_tessoran_cli({"plugins", "install", target});
      !installed) {
    // A failed install is fatal unless its text reports the plugin is already present. In that
    // case the update's result is discarded and the flow goes on to enable.
    if (!is_plugin_install_conflict(installed.error())) {
      return fail(std::move(installed.error()));
    }
    // Installed already: bring it up to date instead; a failed update still leaves it usable.
    (void)runtime::run_local_tessoran_cli({"plugins", "update", plugin_id});
  }
  // Enable must succeed before the repair and restart, because the restarted gateway is what picks
  // the plugin up.
  if (auto enabled = runtime::run_local_tessoran_cli({"plugins", "enable", plugin_id}); !enabled) {
    return fail(std::move(enabled.error()));
  }
  (void)runtime::run_local_tessoran_cli({"doctor", "--repair", "--non-interactive", "--yes"});
  // The doctor run above has its outcome ignored, so only a failed gateway restart stops the flow
  // at this point.
  if (auto restarted = runtime::start_hidden_gateway(); !restarted) {
    return fail(fmt::format("failed to restart Tessoran gateway after enabling plugin: {}",
                            restarted.error()));
  }
  // The last step asks for the local runtime with the argument true; its error text, if any,
  // becomes the answer.
  return runtime::ensure_local_runtime(true);
}

// One long-timeout session carries install, the optional update and enable. The gateway restart
// afterwards opens a session of its own through restart_remote_gateway.
Result<void> prepare_plugin_on_host(const Connection& connection, const std::string& plugin_id,
                                    const std::string& target) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  // The install spec is shell-quoted because it is free text from the request. The plugin id is
  // sent unquoted after passing is_plain_request_id.
  auto installed = ssh::run_remote_command(
      *session, "tessoran plugins install " + ssh::shell_single_quote(target));
  if (!installed) {
    return fail(std::move(installed.error()));
  }
  // A transport failure has already returned above. Here the command ran but exited non-zero, so
  // trimmed stdout and stderr are joined and checked for the conflict phrases.
  if (installed->exit_status != 0) {
    const std::string details = runtime::join_outputs(trim_white_space(installed->stdout_text),
                                                      trim_white_space(installed->stderr_text));
    if (!is_plugin_install_conflict(details)) {
      return fail(with_details(fmt::format("failed to install remote Tessoran plugin '{}'", target),
                               runtime::normalize_cli_output(details)));
    }
    // The id passed the character rule: nothing in it for the shell to read.
    if (auto updated = ssh::run_remote_command(*session, "tessoran plugins update " + plugin_id);
        !updated) {
      // Only a transport failure of the update stops the run; its exit status is not inspected.
      return fail(std::move(updated.error()));
    }
  }
  auto enabled = ssh::run_remote_command(*session, "tessoran plugins enable " + plugin_id);
  if (!enabled) {
    return fail(std::move(enabled.error()));
  }
  // An enable failure reports only the cleaned stderr, not the joined output that install uses.
  if (enabled->exit_status != 0) {
    return fail(with_details(fmt::format("failed to enable remote Tessoran plugin '{}'", plugin_id),
                             runtime::normalize_cli_output(enabled->stderr_text)));
  }
  return restart_remote_gateway(connection);
}

}  // namespace

// Lower-casing first makes the match ignore ASCII case. An empty text contains no phrase and
// returns false.
bool is_plugin_install_conflict(std::string_view failure_text) {
  const std::string lower = ascii_lower(failure_text);
  for (std::string_view phrase : kConflictPhrases) {
    if (lower.find(phrase) != std::string::npos) {
      return true;
    }
  }
  return false;
}

Result<records::PrepareTessoranProviderResponse> prepare_provider(
    const App& app, const records::PrepareTessoranProviderRequest& request) {
  // The provider id is checked first. The diagnostic line is written even when no plugin turns out
  // to be needed.
  auto checked_id = runtime::checked_provider_id(request.provider_id);
  if (!checked_id) {
    return fail(std::move(checked_id.error()));
  }
  const std::string provider_id = std::move(*checked_id);
  // The plugin id is logged as sent, before trimming.
  host::write_diagnostic_line(
      fmt::format("[prepare-provider] provider_id='{}' remote='{}' plugin_id='{}'", provider_id,
                  request.remote ? "true" : "false", request.plugin_id.value_or("")));

  const std::string plugin_id(trim_white_space(request.plugin_id.value_or("")));
  // An absent or all-white-space plugin id means nothing to install. The answer is pluginEnabled
  // false, and no command runs and no session opens.
  if (plugin_id.empty()) {
    return records::PrepareTessoranProviderResponse{provider_id, false,
                                                    std::string(kNoProviderDependenciesMessage)};
  }
  if (!is_plain_request_id(plugin_id)) {
    return fail("pluginId contains unsupported characters");
  }
  // Weixin is recognised regardless of ASCII case, e.g. "Tessoran-Weixin" matches. It skips the
  // dash checks below because its install does not go through these CLI words.
  const bool weixin = ascii_lower(plugin_id) == runtime::kWeixinPluginId;
  std::string target(trim_white_space(request.plugin_install_spec.value_or("")));
  // Without an install spec the plugin id is also the install target, e.g. id "foo" and no spec
  // gives `plugins install foo`.
  if (target.empty()) {
    target = plugin_id;
  }
  // Both are single words of the CLI's command line: one that begins with "-" would be read as
  // an option of `plugins install`, `update` or `enable` instead of the plugin.
  if (!weixin && plugin_id.starts_with('-')) {
    return fail("pluginId must not begin with '-'");
  }
  if (!weixin && target.starts_with('-')) {
    return fail("pluginInstallSpec must not begin with '-'");
  }

  // The first lambda runs when request.remote is absent, the second with the connection otherwise.
  // Both capture the checked ids by reference.
  auto prepared =
      runtime::Instance::of(request.remote)
          .choose(
              [&]() -> Result<void> {
                return weixin ? prepare_weixin_here(app) : prepare_plugin_here(plugin_id, target);
              },
              [&](const Connection& connection) -> Result<void> {
                return weixin ? prepare_weixin_on_host(app, connection)
                              : prepare_plugin_on_host(connection, plugin_id, target);
              });
  // Any preparation failure passes through unchanged; only success builds the ready answer.
  if (!prepared) {
    return fail(std::move(prepared.error()));
  }
  return records::PrepareTessoranProviderResponse{provider_id, true,
                                                  std::string(kProviderReadyMessage)};
}

Result<void> restart_remote_gateway(const Connection& remote) {
  // The configuration is normalised before any session opens, so a configuration problem returns
  // its own error without a restart attempt.
  if (auto normalized = runtime::normalize_remote_config(remote); !normalized) {
    return normalized;
  }
  auto session = ssh::open_ssh_session(remote, ssh::kSshLongTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto ran = ssh::run_remote_command(*session, runtime::kRemoteGatewayScript);
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  // The exit code goes into the head and the cleaned stderr follows after ": " when it is
  // non-empty, e.g. exit 3 gives "...after enabling plugin (exit code: 3): <stderr>".
  if (ran->exit_status != 0) {
    return fail(with_details(
        fmt::format(
            "failed to restart remote Tessoran gateway after enabling plugin (exit code: {})",
            ran->exit_status),
        runtime::normalize_cli_output(ran->stderr_text)));
  }
  return {};
}

}  // namespace studio::install
