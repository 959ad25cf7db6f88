#pragma once

// What the channel plugin install (runtime/channel_plugin_install.hpp) needs of the application,
// for both groups that install the Weixin plugin: the installation group's provider preparation
// and the channel group's install command and Weixin login.

#include "app/app.hpp"
#include "runtime/channel_plugin_install.hpp"

namespace studio {

// The application's resource folder (nothing when it cannot be found, so the script reads as
// missing) and its events: every line of a run on this machine goes out as one
// "channel-plugin:log" event. The handle is copied, so the resources may outlive the caller's.
runtime::ChannelPluginResources channel_plugin_resources(const App& app);

}  // namespace studio
