/*
 * Bridges the install command to the runtime installer. It passes the app's channel-plugin
 * resources, the optional target OS and the remote flag, then moves the runtime's target OS,
 * script path and output into the response record.
 */
#include "channels/weixin_plugin_install.hpp"

#include "app/channel_plugin_resources.hpp"
#include "runtime/channel_plugin_install.hpp"

namespace studio::channels {

Result<records::InstallWeixinChannelPluginResponse> install_weixin_channel_plugin(
    const App& app, const records::InstallWeixinChannelPluginRequest& request) {
  auto installed = runtime::install_weixin_channel_plugin(
      channel_plugin_resources(app),
      request.target_os ? std::optional<std::string_view>(*request.target_os) : std::nullopt,
      request.remote);
  // The runtime's error text is passed on unchanged.
  if (!installed) {
    return fail(std::move(installed.error()));
  }
  return records::InstallWeixinChannelPluginResponse{std::move(installed->target_os),
                                                     std::move(installed->script_path),
                                                     std::move(installed->output)};
}

}  // namespace studio::channels
