// The application's command table: the names the interface calls, their kinds and their failure
// prefixes are a contract with the page, so they are pinned here independently of the table.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "call.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "support/tessoran_double.hpp"

namespace studio::commands {
namespace {

using testing::call;
using testing::rejected;
using testing::resolved;

// One pinned row: the command's kind, which arguments it takes (app, request, or both), and the
// failure prefix its errors are expected to carry.
struct Expected {
  CommandKind kind;
  Takes takes;
  std::string_view prefix;  // asynchronous only; for the two threads the spawn prefix
};

// One-letter aliases keep each row of the expected table on a single line.
constexpr auto S = CommandKind::Synchronous;
constexpr auto A = CommandKind::Asynchronous;

// A function-local static map built once on first use and keyed by command name; because duplicate
// keys would collapse, the size is asserted in the test below.
const std::map<std::string_view, Expected>& expected_table() {
  static const std::map<std::string_view, Expected> table{
      {"greet", {S, kName, ""}},
      {"start_install", {S, kAppRequest, ""}},
      {"start_remote_install", {S, kAppRequest, ""}},
      {"execute_instance_command", {A, kRequest, "failed to execute instance command: "}},
      {"prepare_tessoran_provider",
       {A, kAppRequest, "failed to spawn prepare_tessoran_provider thread: "}},
      {"prepare_tessoran_runtime",
       {A, kOptionalRequest, "failed to spawn prepare_tessoran_runtime thread: "}},
      {"uninstall_tessoran_local", {A, kApp, "failed to uninstall local Tessoran: "}},
      {"uninstall_tessoran_remote", {A, kAppRequest, "failed to uninstall remote Tessoran: "}},
      {"upgrade_tessoran_runtime", {A, kAppRequest, "failed to run Tessoran upgrade: "}},
      {"load_tessoran_local_provider_status", {S, kAppRequest, ""}},
      {"load_tessoran_local_role_profile", {S, kApp, ""}},
      {"load_tessoran_remote_role_profile", {S, kRequest, ""}},
      {"save_tessoran_models_config", {S, kAppRequest, ""}},
      {"save_tessoran_primary_model", {S, kAppRequest, ""}},
      {"save_tessoran_tools_config", {S, kAppRequest, ""}},
      {"create_tessoran_agent", {A, kRequest, "failed to create Tessoran agent: "}},
      {"delete_tessoran_agent", {A, kRequest, "failed to delete Tessoran agent: "}},
      {"load_tessoran_agents_list", {A, kNothing, "failed to load Tessoran agents list: "}},
      {"load_tessoran_local_setup_snapshot",
       {A, kAppRequest, "failed to join local setup snapshot task: "}},
      {"load_tessoran_remote_agents_list",
       {A, kRequest, "failed to load remote Tessoran agents list: "}},
      {"load_tessoran_remote_setup_snapshot",
       {A, kRequest, "failed to join remote setup snapshot task: "}},
      {"load_tessoran_runtime_models_catalog",
       {A, kOptionalRequest, "failed to join runtime models catalog task: "}},
      {"get_local_system_info", {S, kNothing, ""}},
      {"load_tessoran_dashboard_overview",
       {A, kNothing, "failed to load Tessoran dashboard overview: "}},
      {"load_tessoran_dashboard_security_alerts",
       {A, kNothing, "failed to load Tessoran dashboard security alerts: "}},
      {"load_tessoran_dashboard_service_status",
       {A, kNothing, "failed to load Tessoran dashboard service status: "}},
      {"load_tessoran_dashboard_token_stats",
       {A, kNothing, "failed to load Tessoran dashboard token stats: "}},
      {"load_tessoran_remote_dashboard_overview",
       {A, kRequest, "failed to load remote Tessoran dashboard overview: "}},
      {"load_tessoran_remote_dashboard_security_alerts",
       {A, kRequest, "failed to load remote Tessoran dashboard security alerts: "}},
      {"load_tessoran_remote_dashboard_service_status",
       {A, kRequest, "failed to load remote Tessoran dashboard service status: "}},
      {"load_tessoran_remote_dashboard_token_stats",
       {A, kRequest, "failed to load remote Tessoran dashboard token stats: "}},
      {"load_tessoran_remote_system_health",
       {A, kRequest, "failed to load remote Tessoran system health: "}},
      {"load_tessoran_system_health", {A, kNothing, "failed to load Tessoran system health: "}},
      {"repair_tessoran_security_config",
       {A, kNothing, "failed to repair Tessoran security config: "}},
      {"repair_tessoran_security_config_with_request",
       {A, kOptionalRequest, "failed to repair Tessoran security config: "}},
      {"check_model_auth_status", {S, kRequest, ""}},
      {"complete_model_auth_login_session", {S, kRequest, ""}},
      {"get_model_auth_login_session_status", {S, kRequest, ""}},
      {"run_model_auth_login", {S, kRequest, ""}},
      {"start_model_auth_login_session", {S, kRequest, ""}},
      {"submit_model_auth_login_session_input", {S, kRequest, ""}},
      {"install_weixin_channel_plugin", {S, kAppRequest, ""}},
      {"logout_tessoran_channel", {S, kRequest, ""}},
      {"run_tessoran_channel_login", {S, kRequest, ""}},
      {"save_tessoran_channel_config", {S, kAppRequest, ""}},
      {"start_tessoran_channel_qr_login", {S, kRequest, ""}},
      {"start_weixin_inline_login", {S, kAppRequest, ""}},
      {"wait_tessoran_channel_qr_login", {S, kRequest, ""}},
      {"get_weixin_inline_login_status",
       {A, kRequest, "get_weixin_inline_login_status task failed: "}},
      {"apply_tessoran_skill", {A, kAppRequest, "failed to apply Tessoran skill: "}},
      {"install_mossket_skill_for_instance", {A, kRequest, "failed to install Mossket skill: "}},
      {"load_mossket_token_status", {A, kRequest, "failed to load Mossket token status: "}},
      {"load_tessoran_remote_skills_status",
       {A, kRequest, "failed to load remote Tessoran skills status: "}},
      {"load_tessoran_skills_status", {A, kRequest, "failed to load Tessoran skills status: "}},
      {"save_mossket_token", {A, kRequest, "failed to save Mossket token: "}},
      {"search_mossket_skills_for_instance", {A, kRequest, "failed to search Mossket skills: "}},
      {"create_tessoran_backup", {A, kAppOptionalRequest, "failed to create Tessoran backup: "}},
      {"delete_tessoran_backup", {A, kAppRequest, "failed to delete Tessoran backup: "}},
      {"inspect_tessoran_backup", {A, kAppRequest, "failed to inspect Tessoran backup: "}},
      {"list_tessoran_backups", {A, kAppOptionalRequest, "failed to list Tessoran backups: "}},
      {"restore_tessoran_backup", {A, kAppRequest, "failed to restore Tessoran backup: "}},
  };
  return table;
}

// Walks the real table: every row must have an expected entry with the same kind, arguments and
// prefix. Together with the count below, this proves the two tables hold the same set of names.
TEST(ApplicationTable, HoldsExactlyTheCommandsWithTheirKindsArgumentsAndPrefixes) {
  const auto& expected = expected_table();
  // Catches an expected entry that was added or lost, including one swallowed by a duplicate key
  // in the map literal.
  ASSERT_EQ(expected.size(), 61u);
  std::set<std::string_view> seen;
  for (const CommandRow& row : command_table().rows()) {
    SCOPED_TRACE(std::string(row.name));
    auto it = expected.find(row.name);
    ASSERT_NE(it, expected.end()) << "unexpected command";
    seen.insert(row.name);
    EXPECT_EQ(row.kind, it->second.kind);
    // `Takes` is compared field by field, on its `app` and `request` flags.
    EXPECT_EQ(row.takes.app, it->second.takes.app);
    EXPECT_EQ(row.takes.request, it->second.takes.request);
    EXPECT_EQ(row.failure_prefix, it->second.prefix);
    // Pointer equality: `find` must return the row stored in the table itself, and if two rows
    // shared a name, `find` would return the same one for both, so this check would fail for the
    // other.
    EXPECT_EQ(command_table().find(row.name), &row);
  }
  // `seen` holds distinct names, so an equal size means no expected command is absent from the
  // table.
  EXPECT_EQ(seen.size(), expected.size());
}

// The two preparation commands are the ones placed on named threads; their thread names and their
// disconnection texts are part of the contract.
TEST(ApplicationTable, PreparationCommandsRunOnTheirNamedThreads) {
  const CommandRow* runtime = command_table().find("prepare_tessoran_runtime");
  const CommandRow* provider = command_table().find("prepare_tessoran_provider");
  ASSERT_TRUE(runtime && provider);
  EXPECT_EQ(runtime->place, WorkPlace::NamedThread);
  EXPECT_EQ(runtime->thread_name, "prepare-tessoran-runtime");
  EXPECT_EQ(runtime->disconnected_text, "prepare_tessoran_runtime thread disconnected");
  EXPECT_EQ(provider->place, WorkPlace::NamedThread);
  EXPECT_EQ(provider->thread_name, "prepare-tessoran-provider");
  EXPECT_EQ(provider->disconnected_text, "prepare_tessoran_provider thread disconnected");
}

// Lookup compares exact bytes: any difference in case, spaces, length or content is rejected with
// the name echoed back as given.
TEST(ApplicationTable, MatchesOnlyTheWholeNameByteForByte) {
  const auto& dispatcher = application_dispatcher();
  // A matching call answers with the greeting as a JSON string literal.
  EXPECT_EQ(call(dispatcher, "greet", nlohmann::json{{"name", "World"}}),
            resolved("\"Hello, World! You've been greeted from C++!\""));
  // `std::string("greet\0", 6)` holds six bytes, ending in a NUL; a lookup that stopped at the NUL
  // would see "greet" and match, so this row checks that the full length is compared.
  const std::vector<std::string> unmatched = {"Greet",
                                              "greet ",
                                              " greet",
                                              "gree",
                                              "greetx",
                                              "",
                                              "GREET",
                                              "list_tessoran_backup",
                                              "list_tessoran_backupss",
                                              std::string("greet\0", 6)};
  for (const std::string& name : unmatched) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(dispatcher, name, nlohmann::json{{"name", "World"}}),
              rejected("Command " + name + " not found"));
  }
}

// Both commands take a request of the same record shape, but only the catalog command accepts it
// being absent.
TEST(ApplicationTable, RequiredAndOptionalRequestsOfTheOneFieldShape) {
  const auto& dispatcher = application_dispatcher();
  // Same record shape, but only the catalog's request may be left out.
  EXPECT_EQ(call(dispatcher, "load_mossket_token_status"),
            rejected("invalid args `request` for command `load_mossket_token_status`: command "
                     "load_mossket_token_status missing required key request"));
  {
    // Without a request the catalog is this machine's.
    studio::testing::DoubleHome home;
    const std::string catalog =
        R"({"providers":[{"providerId":"openai","models":[{"id":"gpt-5","name":"GPT-5"}]}]})";
    EXPECT_EQ(call(dispatcher, "load_tessoran_runtime_models_catalog"), resolved(catalog));
    // An explicit null for the optional request is treated the same as leaving it out.
    EXPECT_EQ(call(dispatcher, "load_tessoran_runtime_models_catalog",
                   nlohmann::json{{"request", nullptr}}),
              resolved(catalog));
  }
  // A request of the wrong type is rejected, and the message names both the type received and the
  // record that was expected.
  EXPECT_EQ(call(dispatcher, "repair_tessoran_security_config_with_request",
                 nlohmann::json{{"request", 5}}),
            rejected("invalid args `request` for command "
                     "`repair_tessoran_security_config_with_request`: invalid type: integer `5`, "
                     "expected struct RepairTessoranSecurityRequest"));
  // For a required request, null is a type error rather than "missing required key".
  EXPECT_EQ(
      call(dispatcher, "load_tessoran_remote_agents_list", nlohmann::json{{"request", nullptr}}),
      rejected("invalid args `request` for command `load_tessoran_remote_agents_list`: "
               "invalid type: null, expected struct LoadRemoteTessoranAgentsRequest"));
}

// Each call writes one invoke line to standard error, which shows how the request's flags were
// read.
TEST(ApplicationTable, PrepareRuntimeWritesItsInvokeLineAndAnswersWithThePreparation) {
  // The double's gateway reports itself running, so the local preparation ends at its first check.
  testing::DoubleHome home;
  const auto& dispatcher = application_dispatcher();
  const std::string with_gateway =
      R"({"runtimeReady":true,"gatewayReady":true,"message":"Tessoran runtime and gateway are ready."})";
  const std::string without_gateway =
      R"({"runtimeReady":true,"gatewayReady":false,"message":"Tessoran runtime is ready."})";
  // One call: the arguments, the exact line written to standard error, and the resolved answer, if
  // one is expected.
  struct Case {
    nlohmann::json args;
    std::string line;
    std::optional<std::string> answer;  // none: a rejection, whatever its text
  };
  // An empty object and a null request both give ensure_gateway true and remote false; an explicit
  // false turns off the gateway step, so the answer reports the gateway as not ready.
  const Case cases[] = {
      {nlohmann::json::object(), "[prepare-runtime] invoke ensure_gateway='true' remote='false'\n",
       with_gateway},
      {{{"request", nullptr}},
       "[prepare-runtime] invoke ensure_gateway='true' remote='false'\n",
       with_gateway},
      {{{"request", {{"ensureGateway", false}}}},
       "[prepare-runtime] invoke ensure_gateway='false' remote='false'\n",
       without_gateway},
      // Nothing listens on port 1 (nor, here, on the fallback ports): the remote read fails.
      {{{"request",
         {{"ensureGateway", false},
          {"remote", {{"host", "127.0.0.1"}, {"port", 1}, {"username", "u"}}}}}},
       "[prepare-runtime] invoke ensure_gateway='false' remote='true'\n",
       std::nullopt},
  };
  // Standard error is captured around each call, so the comparison covers the whole output: the
  // single invoke line, its newline, and nothing else.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    Answer answer = call(dispatcher, "prepare_tessoran_runtime", c.args);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The remote case only checks that the call fails, since its text depends on how the
    // connection was refused.
    if (c.answer) {
      EXPECT_EQ(answer, resolved(*c.answer)) << c.args;
    } else {
      EXPECT_FALSE(answer.ok) << answer.json;
    }
    EXPECT_EQ(err, c.line);
  }
}

}  // namespace
}  // namespace studio::commands
