// Model-auth login commands.

#include "auth/auth_records.hpp"
#include "commands/command_table.hpp"
#include "records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> auth_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kRequest, CheckModelAuthStatusRequest>(
      "check_model_auth_status", pending<CheckModelAuthStatusResponse>));
  rows.push_back(sync_command<kRequest, CompleteModelAuthLoginSessionRequest>(
      "complete_model_auth_login_session", pending<void>));
  rows.push_back(sync_command<kRequest, GetModelAuthLoginSessionStatusRequest>(
      "get_model_auth_login_session_status", pending<ModelAuthLoginSessionStatusResponse>));
  // A one-shot login and a login session start from the same request.
  rows.push_back(sync_command<kRequest, RunModelAuthLoginRequest>("run_model_auth_login",
                                                                  pending<CommandOutputResponse>));
  rows.push_back(sync_command<kRequest, RunModelAuthLoginRequest>(
      "start_model_auth_login_session", pending<StartModelAuthLoginSessionResponse>));
  rows.push_back(sync_command<kRequest, SubmitModelAuthLoginSessionInputRequest>(
      "submit_model_auth_login_session_input", pending<void>));
  return rows;
}

}  // namespace studio::commands
