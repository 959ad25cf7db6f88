#pragma once

// The provider preparation command's work: the runtime plugin a provider needs installed (or
// updated when it is there already), enabled and loaded by a restarted gateway, on this machine or
// on a remote host. The Weixin channel plugin goes through its own install script instead.

#include <string_view>

#include "app/app.hpp"
#include "common/result.hpp"
#include "install/install_records.hpp"
#include "records/shared.hpp"

namespace studio::install {

inline constexpr std::string_view kProviderReadyMessage = "Provider dependencies are ready.";
inline constexpr std::string_view kNoProviderDependenciesMessage =
    "No additional provider dependencies required.";

// Whether a failed plugin install says the plugin is there already: its text, ASCII lower-cased,
// holds "already exists", "already installed" or "is already present".
bool is_plugin_install_conflict(std::string_view failure_text);

// Checks the request ("providerId is required", "providerId contains unsupported characters",
// "pluginId contains unsupported characters", and a pluginId or pluginInstallSpec beginning with
// "-": "pluginId must not begin with '-'", "pluginInstallSpec must not begin with '-'"), writes the
// "[prepare-provider]" diagnostic and prepares:
// - no plugin id: pluginEnabled false, "No additional provider dependencies required."; nothing
//   runs, no session opens;
// - "tessoran-weixin" (ASCII case ignored): the Weixin install script, here (then the load check,
//   whose text is the answer when it fails) or on the host with the "linux" script;
// - any other plugin here: `plugins install <spec or id>` (a conflict turns into `plugins update
//   <id>`, whose outcome is ignored), `plugins enable <id>`, `doctor --repair …`, the gateway
//   restarted ("failed to restart Tessoran gateway after enabling plugin: {}") and the runtime made
//   ready (ensure_local_runtime's text);
// - any other plugin remotely: the same three commands over one 600-second session ("failed to
//   install remote Tessoran plugin '{spec}': {details}", "failed to enable remote Tessoran plugin
//   '{id}': {stderr}"), then restart_remote_gateway.
// Every success answers pluginEnabled true, "Provider dependencies are ready.".
Result<records::PrepareTessoranProviderResponse> prepare_provider(
    const App& app, const records::PrepareTessoranProviderRequest& request);

// The remote configuration put in shape (normalize_remote_config), then the gateway script over a
// new 600-second session; a non-zero exit fails with "failed to restart remote Tessoran gateway
// after enabling plugin (exit code: {code}): {cleaned stderr}" (no ": …" when it is empty).
Result<void> restart_remote_gateway(const records::RemoteTessoranConnectionRequest& remote);

}  // namespace studio::install
