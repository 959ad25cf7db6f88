// Model-auth login commands.

#include "commands/command_table.hpp"
#include "commands/records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> auth_commands() {
  using records::CommandOutputResponse;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kRequest>("check_model_auth_status", pending<>));
  rows.push_back(sync_command<kRequest>("complete_model_auth_login_session", pending<void>));
  rows.push_back(sync_command<kRequest>("get_model_auth_login_session_status", pending<>));
  rows.push_back(sync_command<kRequest>("run_model_auth_login", pending<CommandOutputResponse>));
  rows.push_back(sync_command<kRequest>("start_model_auth_login_session", pending<>));
  rows.push_back(sync_command<kRequest>("submit_model_auth_login_session_input", pending<void>));
  return rows;
}

}  // namespace studio::commands
