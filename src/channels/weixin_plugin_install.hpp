#pragma once

// The command that installs the Weixin channel plugin on this machine or on a remote host.

#include "app/app.hpp"
#include "channels/channel_records.hpp"
#include "common/result.hpp"

namespace studio::channels {

// runtime::install_weixin_channel_plugin with the request's `targetOs` and `remote`; a run on this
// machine sends its lines as "channel-plugin:log" events of `app`.
Result<records::InstallWeixinChannelPluginResponse> install_weixin_channel_plugin(
    const App& app, const records::InstallWeixinChannelPluginRequest& request);

}  // namespace studio::channels
