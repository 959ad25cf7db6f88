// Messaging channel and Weixin plugin commands.

#include "channels/channel_records.hpp"
#include "channels/weixin_login.hpp"
#include "channels/weixin_plugin_install.hpp"
#include "commands/command_table.hpp"
#include "records/shared.hpp"

namespace studio::commands {

// The pending rows register a command by its response record only. The Weixin plugin install and
// inline-login start pass real functions taking the App and the request. Being synchronous, the
// plugin install runs on the blocking pool when called from the window.
std::vector<CommandRow> channels_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest, InstallWeixinChannelPluginRequest>(
      "install_weixin_channel_plugin", channels::install_weixin_channel_plugin));
  rows.push_back(sync_command<kRequest, LogoutTessoranChannelRequest>(
      "logout_tessoran_channel", pending<LogoutTessoranChannelResponse>));
  rows.push_back(sync_command<kRequest, RunTessoranChannelLoginRequest>(
      "run_tessoran_channel_login", pending<RunTessoranChannelLoginResponse>));
  // Channel config saves answer with SaveProviderConfigResponse, the same record the tools config
  // save uses.
  rows.push_back(sync_command<kAppRequest, SaveChannelConfigRequest>(
      "save_tessoran_channel_config", pending<SaveProviderConfigResponse>));
  rows.push_back(sync_command<kRequest, StartTessoranChannelQrLoginRequest>(
      "start_tessoran_channel_qr_login", pending<StartTessoranChannelQrLoginResponse>));
  rows.push_back(sync_command<kAppRequest, StartWeixinInlineLoginRequest>(
      "start_weixin_inline_login", channels::start_weixin_inline_login));
  rows.push_back(sync_command<kRequest, WaitTessoranChannelQrLoginRequest>(
      "wait_tessoran_channel_qr_login", pending<WaitTessoranChannelQrLoginResponse>));
  // The login status read is the only asynchronous row here, and its message text says "task
  // failed" rather than "failed to".
  rows.push_back(async_command<kRequest, GetWeixinInlineLoginStatusRequest>(
      "get_weixin_inline_login_status",
      "get_weixin_inline_login_status task failed: ", channels::read_weixin_login_status));
  return rows;
}

}  // namespace studio::commands
