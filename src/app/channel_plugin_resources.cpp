/*
 * Fills the plugin install's resources from the app: its resource folder when one is found, and an
 * emitter that forwards each log payload as an event.
 */
#include "app/channel_plugin_resources.hpp"

#include "records/shared.hpp"

namespace studio {

runtime::ChannelPluginResources channel_plugin_resources(const App& app) {
  runtime::ChannelPluginResources resources;
  if (auto dir = app.resource_dir()) {
    resources.resource_dir = std::move(*dir);
  }
  resources.emit = [app](const records::ChannelPluginLogPayload& payload) {
    app.emit_record(records::kChannelPluginLogEvent, payload);
  };
  return resources;
}

}  // namespace studio
