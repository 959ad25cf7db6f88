// Agent and role-profile commands.

#include "commands/command_table.hpp"
#include "config/agent_records.hpp"
#include "config/agents.hpp"
#include "config/role_profile.hpp"
#include "records/shared.hpp"

namespace studio::commands {

// The tag picks what the handler is given: kApp passes the App, kRequest a decoded request record,
// and kNothing no argument at all.
std::vector<CommandRow> agents_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  // The local role profile is read synchronously, and the handler ignores the App it receives.
  rows.push_back(sync_command<kApp>("load_tessoran_local_role_profile",
                                    [](const App&) { return config::load_local_role_profile(); }));
  rows.push_back(sync_command<kRequest, LoadRemoteRoleProfileRequest>(
      "load_tessoran_remote_role_profile", [](LoadRemoteRoleProfileRequest request) {
        return config::load_remote_role_profile(request.connection());
      }));
  // Create, delete and list are asynchronous with a message text ending in ": ", and their config
  // functions are passed directly, taking the request record as is.
  rows.push_back(async_command<kRequest, CreateTessoranAgentRequest>(
      "create_tessoran_agent", "failed to create Tessoran agent: ", config::create_agent_via_cli));
  rows.push_back(async_command<kRequest, DeleteTessoranAgentRequest>(
      "delete_tessoran_agent", "failed to delete Tessoran agent: ", config::delete_agent_via_cli));
  rows.push_back(
      async_command<kNothing>("load_tessoran_agents_list",
                              "failed to load Tessoran agents list: ", config::list_local_agents));
  // Remote reads pass on only the request's connection.
  rows.push_back(async_command<kRequest, LoadRemoteTessoranAgentsRequest>(
      "load_tessoran_remote_agents_list",
      "failed to load remote Tessoran agents list: ", [](LoadRemoteTessoranAgentsRequest request) {
        return config::list_remote_agents(request.connection());
      }));
  return rows;
}

}  // namespace studio::commands
