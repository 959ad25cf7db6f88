// Agent and role-profile commands.

#include "commands/command_table.hpp"
#include "commands/records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> agents_commands() {
  using records::LoadRemoteRoleProfileRequest;
  using records::LoadRemoteTessoranAgentsRequest;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kApp>("load_tessoran_local_role_profile", pending<>));
  rows.push_back(sync_command<kRequest, LoadRemoteRoleProfileRequest>(
      "load_tessoran_remote_role_profile", pending<>));
  rows.push_back(async_command<kRequest>("create_tessoran_agent",
                                         "failed to create Tessoran agent: ", pending<>));
  rows.push_back(async_command<kRequest>("delete_tessoran_agent",
                                         "failed to delete Tessoran agent: ", pending<>));
  rows.push_back(async_command<kNothing>("load_tessoran_agents_list",
                                         "failed to load Tessoran agents list: ", pending<>));
  rows.push_back(async_command<kRequest, LoadRemoteTessoranAgentsRequest>(
      "load_tessoran_remote_agents_list",
      "failed to load remote Tessoran agents list: ", pending<>));
  return rows;
}

}  // namespace studio::commands
