// Each command reads the request record the interface sends it: a wrong request is refused with the
// record reader's own text, naming the command, and a right one reaches the command's work.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "call.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"

namespace studio::commands {
namespace {

using nlohmann::json;
using testing::call;
using testing::rejected;

// Builds the text the dispatcher gives when `request` cannot be read. For example,
// refusal("start_install", "missing field `host`") gives "invalid args `request` for command
// `start_install`: missing field `host`". Both the first test and expect_cases wrap the reader's
// cause in it, so this prefix must match the dispatcher's wording.
std::string refusal(std::string_view command, std::string_view cause) {
  return "invalid args `request` for command `" + std::string(command) + "`: " + std::string(cause);
}

// The request record of every command that takes one, as the interface contract names it.
struct CommandRecord {
  // The command name as the dispatcher knows it, later compared with the names of command_table().
  std::string_view command;
  // The struct name the reader puts after "expected struct" on a wrong type. Several commands
  // share one, such as the four dashboard loaders and the two model-auth login starters.
  std::string_view record;
};

// Built once on first call as a function-local static, so the returned reference stays valid for
// the whole run. Row order carries no meaning: what matters is that the set of commands equals the
// table rows that take a request, which the first test enforces.
const std::vector<CommandRecord>& request_records() {
  static const std::vector<CommandRecord> table{
      {"start_install", "StartInstallRequest"},
      {"start_remote_install", "StartRemoteInstallRequest"},
      {"execute_instance_command", "ExecuteInstanceCommandRequest"},
      {"prepare_tessoran_provider", "PrepareTessoranProviderRequest"},
      {"prepare_tessoran_runtime", "PrepareTessoranRuntimeRequest"},
      {"uninstall_tessoran_remote", "UninstallRemoteTessoranRequest"},
      {"upgrade_tessoran_runtime", "UpgradeTessoranRuntimeRequest"},
      {"load_tessoran_local_provider_status", "LoadLocalProviderStatusRequest"},
      {"load_tessoran_remote_role_profile", "LoadRemoteRoleProfileRequest"},
      {"save_tessoran_models_config", "SaveModelsConfigRequest"},
      {"save_tessoran_primary_model", "SavePrimaryModelRequest"},
      {"save_tessoran_tools_config", "SaveToolsConfigRequest"},
      {"create_tessoran_agent", "CreateTessoranAgentRequest"},
      {"delete_tessoran_agent", "DeleteTessoranAgentRequest"},
      {"load_tessoran_local_setup_snapshot", "LoadLocalSetupSnapshotRequest"},
      {"load_tessoran_remote_agents_list", "LoadRemoteTessoranAgentsRequest"},
      {"load_tessoran_remote_setup_snapshot", "LoadRemoteSetupSnapshotRequest"},
      {"load_tessoran_runtime_models_catalog", "LoadRuntimeModelsCatalogRequest"},
      {"load_tessoran_remote_dashboard_overview", "LoadRemoteTessoranDashboardOverviewRequest"},
      {"load_tessoran_remote_dashboard_security_alerts",
       "LoadRemoteTessoranDashboardOverviewRequest"},
      {"load_tessoran_remote_dashboard_service_status",
       "LoadRemoteTessoranDashboardOverviewRequest"},
      {"load_tessoran_remote_dashboard_token_stats", "LoadRemoteTessoranDashboardOverviewRequest"},
      {"load_tessoran_remote_system_health", "LoadRemoteTessoranSystemHealthRequest"},
      {"repair_tessoran_security_config_with_request", "RepairTessoranSecurityRequest"},
      {"check_model_auth_status", "CheckModelAuthStatusRequest"},
      {"complete_model_auth_login_session", "CompleteModelAuthLoginSessionRequest"},
      {"get_model_auth_login_session_status", "GetModelAuthLoginSessionStatusRequest"},
      {"run_model_auth_login", "RunModelAuthLoginRequest"},
      {"start_model_auth_login_session", "RunModelAuthLoginRequest"},
      {"submit_model_auth_login_session_input", "SubmitModelAuthLoginSessionInputRequest"},
      {"install_weixin_channel_plugin", "InstallWeixinChannelPluginRequest"},
      {"logout_tessoran_channel", "LogoutTessoranChannelRequest"},
      {"run_tessoran_channel_login", "RunTessoranChannelLoginRequest"},
      {"save_tessoran_channel_config", "SaveChannelConfigRequest"},
      {"start_tessoran_channel_qr_login", "StartTessoranChannelQrLoginRequest"},
      {"start_weixin_inline_login", "StartWeixinInlineLoginRequest"},
      {"wait_tessoran_channel_qr_login", "WaitTessoranChannelQrLoginRequest"},
      {"get_weixin_inline_login_status", "GetWeixinInlineLoginStatusRequest"},
      {"apply_tessoran_skill", "ApplyTessoranSkillRequest"},
      {"install_mossket_skill_for_instance", "InstallMossketSkillRequest"},
      {"load_mossket_token_status", "LoadMossketTokenStatusRequest"},
      {"load_tessoran_remote_skills_status", "LoadRemoteTessoranSkillsStatusRequest"},
      {"load_tessoran_skills_status", "LoadTessoranSkillsStatusRequest"},
      {"save_mossket_token", "SaveMossketTokenRequest"},
      {"search_mossket_skills_for_instance", "SearchMossketSkillsRequest"},
      {"create_tessoran_backup", "CreateTessoranBackupRequest"},
      {"delete_tessoran_backup", "DeleteTessoranBackupRequest"},
      {"inspect_tessoran_backup", "InspectTessoranBackupRequest"},
      {"list_tessoran_backups", "ListTessoranBackupsRequest"},
      {"restore_tessoran_backup", "RestoreTessoranBackupRequest"},
  };
  return table;
}

// The integer 5 fits no record, so each listed command must fail in the reader with the type error
// naming its struct, never reaching the work. The listed set is then checked against the command
// table in both directions.
TEST(RequestRecords, EveryCommandThatTakesARequestReadsItsOwnRecord) {
  const auto& dispatcher = application_dispatcher();
  std::set<std::string_view> listed;
  for (const auto& [command, record] : request_records()) {
    SCOPED_TRACE(std::string(command));
    listed.insert(command);
    ::testing::internal::CaptureStderr();  // the runtime preparation announces nothing on refusal
    // Traced for delete_tessoran_agent, the expected answer is a rejection with "invalid args
    // `request` for command `delete_tessoran_agent`: invalid type: integer `5`, expected struct
    // DeleteTessoranAgentRequest".
    Answer answer = call(dispatcher, std::string(command), json{{"request", 5}});
    // Reading the capture also ends it, so each command's stderr is judged on its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answer, rejected(refusal(command, "invalid type: integer `5`, expected struct " +
                                                    std::string(record))));
  }
  // A row that takes a request but is missing above would go unchecked.
  for (const CommandRow& row : command_table().rows()) {
    // Both required and optional requests count. A command whose request may be left out is still
    // expected in the list; other request kinds are not.
    const bool takes_record =
        row.takes.request == RequestKind::Required || row.takes.request == RequestKind::Optional;
    // Equality checks both ways: a listed command whose row takes no record fails here, as does a
    // row that takes one but is not listed. The row name is streamed so that the failure names it.
    EXPECT_EQ(takes_record, listed.contains(row.name)) << row.name;
  }
}

// One call and its expected refusal. With only cause set, the request must fail in the reader.
// With work_refusal set, the request is read and the work's own text is expected as it stands,
// without the `request` prefix.
struct Case {
  std::string_view command;
  // The whole argument object, usually built with req() so that the record sits under `request`; a
  // case may leave `request` out to test that refusal.
  json args;
  std::string cause;  // empty: the request is read and handed to the work
  // The work's refusal, made before it touches anything: every row of the table has its work, and
  // a row that let the work run would change this machine.
  std::string work_refusal = "";
};

// Runs each case through the application dispatcher and compares the answer with the one rejection
// it expects. A set work_refusal wins over cause, so a case given both is judged by the work's
// text alone.
void expect_cases(const std::vector<Case>& cases) {
  const auto& dispatcher = application_dispatcher();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // A case with neither text set has nothing to compare. ASSERT ends this whole call, so the
    // cases after it in the list are not run.
    ASSERT_FALSE(c.cause.empty() && c.work_refusal.empty())
        << "a row whose request is read must name the work's refusal";
    ::testing::internal::CaptureStderr();
    Answer answer = call(dispatcher, std::string(c.command), c.args);
    ::testing::internal::GetCapturedStderr();
    if (!c.work_refusal.empty()) {
      EXPECT_EQ(answer, rejected(c.work_refusal));
    } else {
      EXPECT_EQ(answer, rejected(refusal(c.command, c.cause)));
    }
  }
}

// Wraps a record as {"request": record}. A brace list of key and value pairs becomes a JSON object
// and one of plain values an array, so req({nullptr, nullptr, nullptr}) sends an array of three
// nulls.
json req(json request) {
  return json{{"request", std::move(request)}};
}

// The smallest remote connection the readers accept, with only host and username, used nested
// under `remote` or as the record itself.
const json kRemote = {{"host", "h"}, {"username", "u"}};

// The upgrade record can also be read from an array. Three elements are more than it has fields,
// while a one-element array is read and reaches the same Windows refusal as the object form with
// remoteTargetOs "Windows".
TEST(RequestRecords, InstallAndLifecycle) {
  const std::string kNoWindowsUpgrade =
      "Tessoran upgrade over SSH is not supported for Windows servers.";
  // A value of one space is a well-typed string, so the reader accepts it and the blank-value
  // refusals come from the work.
  expect_cases({
      {"upgrade_tessoran_runtime", req({nullptr, nullptr, nullptr}),
       "invalid length 3, expected fewer elements in array"},
      {"upgrade_tessoran_runtime", req(json::array({kRemote})), "", kNoWindowsUpgrade},
      {"upgrade_tessoran_runtime", req({{"remote", kRemote}, {"remoteTargetOs", "Windows"}}), "",
       kNoWindowsUpgrade},
      {"start_remote_install", req({{"targetOs", "linux"}}), "missing field `host`"},
      {"start_install", req({{"targetOs", 1}}), "invalid type: integer `1`, expected a string"},
      {"uninstall_tessoran_remote", req(kRemote), "",
       "remote windows uninstall is not supported in this flow"},
      {"execute_instance_command", req({{"command", " "}}), "", "command is required"},
      {"prepare_tessoran_provider", req(json::object()), "missing field `providerId`"},
      {"prepare_tessoran_provider", req({{"providerId", " "}}), "", "providerId is required"},
      {"prepare_tessoran_runtime", req({{"ensureGateway", "yes"}}),
       "invalid type: string \"yes\", expected a boolean"},
  });
}

// A model entry without `name` fails in the reader. One whose name is a single space is read and
// then refused by the work, which counts no model with a blank name.
TEST(RequestRecords, RuntimeConfiguration) {
  expect_cases({
      {"save_tessoran_models_config",
       req({{"providerId", "p"},
            {"providerLabel", "P"},
            {"authMode", "api_key"},
            {"writeProviderConfig", false},
            {"models", {{{"id", "m"}}}}}),
       "missing field `name`"},
      {"save_tessoran_models_config",
       req({{"providerId", "p"},
            {"providerLabel", "P"},
            {"authMode", "api_key"},
            {"writeProviderConfig", true},
            {"models", {{{"id", "m"}, {"name", " "}}}}}),
       "", "at least one model is required"},
      {"save_tessoran_tools_config", req({{"providerId", "p"}, {"settings", {{{"key", "k"}}}}}),
       "missing field `value`"},
      {"load_tessoran_local_provider_status",
       req({{"modelProviderIds", "a"},
            {"channelProviderIds", json::array()},
            {"toolProviderIds", json::array()}}),
       "invalid type: string \"a\", expected a sequence"},
      {"load_tessoran_runtime_models_catalog", req({{"remote", {{"host", "h"}}}}),
       "missing field `username`"},
      {"load_tessoran_runtime_models_catalog",
       req({{"remote", {{"host", " "}, {"username", "u"}}}}), "", "remote host is required"},
  });
}

// There are three levels of refusal. No `request` key gives the dispatcher's missing-key text
// inside the usual prefix, a null request gives the reader's type error, and an agentId beginning
// with '-' is refused by the work.
TEST(RequestRecords, Agents) {
  expect_cases({
      {"delete_tessoran_agent", json::object(),
       "command delete_tessoran_agent missing required key request"},
      {"delete_tessoran_agent", req(nullptr),
       "invalid type: null, expected struct DeleteTessoranAgentRequest"},
      {"delete_tessoran_agent", req({{"agentId", "-a"}}), "", "agent id must not begin with '-'"},
      {"create_tessoran_agent",
       req({{"agentId", "a"}, {"workspace", "w"}, {"agentDir", "d"}, {"bindings", "x"}}),
       "invalid type: string \"x\", expected a sequence"},
      {"load_tessoran_remote_role_profile", req({{"host", " "}, {"username", "u"}}), "",
       "remote host is required"},
  });
}

// A negative timeoutMs is outside u64 and fails in the reader. The other failing cases are read
// and then refused by the work, one because no login session has that id.
TEST(RequestRecords, Channels) {
  expect_cases({
      {"save_tessoran_channel_config", req({{"providerId", "p"}, {"settings", {{{"key", "k"}}}}}),
       "missing field `value`"},
      {"save_tessoran_channel_config",
       req({{"providerId", " "}, {"settings", {{{"key", "k"}, {"value", "v"}}}}}), "",
       "providerId is required"},
      {"start_tessoran_channel_qr_login", req({{"providerId", "p"}, {"timeoutMs", -1}}),
       "invalid value: integer `-1`, expected u64"},
      {"get_weixin_inline_login_status", req({{"sessionId", "s"}, {"instanceScope", "i"}}), "",
       "Weixin login session not found"},
      {"install_weixin_channel_plugin", req({{"targetOs", "Windows"}, {"remote", kRemote}}), "",
       "remote windows channel plugin install is not supported in this flow"},
  });
}

// The port must fit u16, at most 65535, so 70000 fails in the reader.
TEST(RequestRecords, Dashboard) {
  expect_cases({
      {"load_tessoran_remote_system_health",
       req({{"host", "h"}, {"username", "u"}, {"port", 70000}}),
       "invalid value: integer `70000`, expected u16"},
      // These would connect or repair for real: a blank host is refused before anything runs.
      {"load_tessoran_remote_dashboard_token_stats", req({{"host", " "}, {"username", "u"}}), "",
       "remote host is required"},
      {"repair_tessoran_security_config_with_request",
       req({{"remote", {{"host", " "}, {"username", "u"}}}}), "", "remote host is required"},
  });
}

// start_model_auth_login_session reads the same record as run_model_auth_login, so it too needs
// providerId. The work's refusal for an unknown session repeats its id, here "s".
TEST(RequestRecords, ModelAuthLogins) {
  expect_cases({
      {"start_model_auth_login_session", req({{"methodId", "m"}}), "missing field `providerId`"},
      {"complete_model_auth_login_session", req({{"sessionId", "s"}, {"success", "yes"}}),
       "invalid type: string \"yes\", expected a boolean"},
      {"complete_model_auth_login_session", req({{"sessionId", "s"}, {"success", true}}), "",
       "model auth login session not found: s"},
      {"submit_model_auth_login_session_input", req({{"sessionId", "s"}, {"input", "x"}}), "",
       "model auth login session does not accept input"},
  });
}

// A negative limit fails the unsigned size type in the reader, while blank id, token and slug
// values are read and refused by the work.
TEST(RequestRecords, Skills) {
  expect_cases({
      // The token is a secret: even a wrong value of it stays out of the refusal.
      {"save_mossket_token", req({{"token", 5}}), "invalid type: integer `***`, expected a string"},
      {"search_mossket_skills_for_instance", req({{"query", "q"}, {"limit", -1}}),
       "invalid value: integer `-1`, expected usize"},
      // Read, then refused by the work before anything runs.
      {"apply_tessoran_skill", req({{"id", " "}, {"name", "n"}, {"action", "install"}}), "",
       "id is required"},
      {"save_mossket_token", req({{"token", " "}, {"remote", kRemote}}), "",
       "Mossket token is required."},
      {"install_mossket_skill_for_instance", req({{"slug", " "}}), "", "skill slug is required"},
  });
}

// Component and archive-source names are matched exactly in lower case, so "Config" and "cloud"
// fail in the reader. A file name without .tar.gz and an instanceId of "!!!" are read and refused
// by the work.
TEST(RequestRecords, Backups) {
  expect_cases({
      {"create_tessoran_backup", req({{"components", {"Config"}}}),
       "unknown variant `Config`, expected one of `config`, `skills`, `workspace`, `sessions`, "
       "`credentials`"},
      {"inspect_tessoran_backup", req({{"fileName", "f"}, {"archiveSource", "cloud"}}),
       "unknown variant `cloud`, expected `local` or `remote`"},
      {"restore_tessoran_backup", req({{"fileName", "f"}, {"components", {"config"}}}), "",
       "backup file must end with .tar.gz"},
      {"list_tessoran_backups", req({{"backupScope", {{"instanceId", "!!!"}}}}), "",
       "backup scope instanceId is invalid"},
      {"delete_tessoran_backup", req({{"fileName", "f"}, {"backupScope", {{"instanceId", "i"}}}}),
       "", "backup file must end with .tar.gz"},
  });
}

}  // namespace
}  // namespace studio::commands
