// Model-auth login commands.

#include "auth/auth_records.hpp"
#include "auth/login_commands.hpp"
#include "auth/login_start.hpp"
#include "auth/one_shot_login.hpp"
#include "auth/status_check.hpp"
#include "commands/command_table.hpp"
#include "records/shared.hpp"

namespace studio::commands {

// Every auth command here is synchronous, so the dispatcher's invoke_off_caller runs each one on
// the blocking pool rather than on the window's thread. Each lambda takes its request by const
// reference and hands it straight to the matching auth function.
std::vector<CommandRow> auth_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kRequest, CheckModelAuthStatusRequest>(
      "check_model_auth_status", [](const CheckModelAuthStatusRequest& request) {
        return auth::check_model_auth_status(request);
      }));
  rows.push_back(sync_command<kRequest, CompleteModelAuthLoginSessionRequest>(
      "complete_model_auth_login_session", [](const CompleteModelAuthLoginSessionRequest& request) {
        return auth::complete_login_session(request);
      }));
  rows.push_back(sync_command<kRequest, GetModelAuthLoginSessionStatusRequest>(
      "get_model_auth_login_session_status",
      [](const GetModelAuthLoginSessionStatusRequest& request) {
        return auth::get_login_session_status(request);
      }));
  // A one-shot login and a login session start from the same request.
  rows.push_back(sync_command<kRequest, RunModelAuthLoginRequest>(
      "run_model_auth_login", [](const RunModelAuthLoginRequest& request) {
        // Only the one-shot login is given auth::kOneShotLoginLimit; the session start below
        // receives no limit from this table.
        return auth::run_model_auth_login(request, auth::kOneShotLoginLimit);
      }));
  rows.push_back(sync_command<kRequest, RunModelAuthLoginRequest>(
      "start_model_auth_login_session", [](const RunModelAuthLoginRequest& request) {
        return auth::start_model_auth_login_session(request);
      }));
  // Input for a running session comes in its own request record, separate from the one that starts
  // it.
  rows.push_back(sync_command<kRequest, SubmitModelAuthLoginSessionInputRequest>(
      "submit_model_auth_login_session_input",
      [](const SubmitModelAuthLoginSessionInputRequest& request) {
        return auth::submit_login_session_input(request);
      }));
  return rows;
}

}  // namespace studio::commands
