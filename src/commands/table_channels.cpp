// Messaging channel and Weixin plugin commands.

#include "commands/command_table.hpp"
#include "commands/records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> channels_commands() {
  using records::SaveProviderConfigResponse;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest>("install_weixin_channel_plugin", pending<>));
  rows.push_back(sync_command<kRequest>("logout_tessoran_channel", pending<>));
  rows.push_back(sync_command<kRequest>("run_tessoran_channel_login", pending<>));
  rows.push_back(sync_command<kAppRequest>("save_tessoran_channel_config",
                                           pending<SaveProviderConfigResponse>));
  rows.push_back(sync_command<kRequest>("start_tessoran_channel_qr_login", pending<>));
  rows.push_back(sync_command<kAppRequest>("start_weixin_inline_login", pending<>));
  rows.push_back(sync_command<kRequest>("wait_tessoran_channel_qr_login", pending<>));
  rows.push_back(async_command<kRequest>(
      "get_weixin_inline_login_status", "get_weixin_inline_login_status task failed: ", pending<>));
  return rows;
}

}  // namespace studio::commands
