// Agent and role-profile commands.

#include "commands/command_table.hpp"
#include "config/agent_records.hpp"
#include "records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> agents_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(
      sync_command<kApp>("load_tessoran_local_role_profile", pending<RoleProfileResponse>));
  rows.push_back(sync_command<kRequest, LoadRemoteRoleProfileRequest>(
      "load_tessoran_remote_role_profile", pending<RoleProfileResponse>));
  rows.push_back(async_command<kRequest, CreateTessoranAgentRequest>(
      "create_tessoran_agent",
      "failed to create Tessoran agent: ", pending<CreateTessoranAgentResponse>));
  rows.push_back(async_command<kRequest, DeleteTessoranAgentRequest>(
      "delete_tessoran_agent",
      "failed to delete Tessoran agent: ", pending<DeleteTessoranAgentResponse>));
  rows.push_back(async_command<kNothing>(
      "load_tessoran_agents_list",
      "failed to load Tessoran agents list: ", pending<AgentsListResponse>));
  rows.push_back(async_command<kRequest, LoadRemoteTessoranAgentsRequest>(
      "load_tessoran_remote_agents_list",
      "failed to load remote Tessoran agents list: ", pending<AgentsListResponse>));
  return rows;
}

}  // namespace studio::commands
