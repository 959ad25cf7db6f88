// Requests and answers of the agent and role-profile commands.

#include "config/agent_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using Case = testing::RecordCase;
using testing::expect_table;
using testing::outcome;

// In the object form, missing optional fields are written back as null, and fields come out in
// declaration order whatever the input order. The array form is positional and needs all six
// elements, nulls included, so three are refused.
TEST(AgentRecords, CreateAndDeleteRequests) {
  const Case create[] = {
      {R"({"agentId":"a","workspace":"/w","agentDir":"/d"})",
       R"({"agentId":"a","workspace":"/w","agentDir":"/d","model":null,"bindings":null,"remote":null})"},
      {R"({"agentId":"a","workspace":"/w","agentDir":"/d","bindings":null,"model":null})",
       R"({"agentId":"a","workspace":"/w","agentDir":"/d","model":null,"bindings":null,"remote":null})"},
      {R"({"workspace":"/w","agentDir":"/d"})", "missing field `agentId`"},
      {R"({"agentId":"a","agentDir":"/d"})", "missing field `workspace`"},
      {R"({"agentId":"a","workspace":"/w"})", "missing field `agentDir`"},
      {R"({"agentId":"a","workspace":"/w","agentDir":"/d","bindings":["slack",null]})",
       "invalid type: null, expected a string"},
      {R"({"agentId":"a","workspace":"/w","agentDir":"/d","bindings":"slack"})",
       R"(invalid type: string "slack", expected a sequence)"},
      {R"(["a","/w","/d",null,[],null])",
       R"({"agentId":"a","workspace":"/w","agentDir":"/d","model":null,"bindings":[],"remote":null})"},
      {R"(["a","/w","/d"])",
       "invalid length 3, expected struct CreateTessoranAgentRequest with 6 elements"},
  };
  expect_table<CreateTessoranAgentRequest>(create);

  // The delete record has agentId and remote. The object form may leave remote out, but the array
  // form must list both.
  const Case remove[] = {
      {R"({"agentId":"a"})", R"({"agentId":"a","remote":null})"},
      {R"(["a"])", "invalid length 1, expected struct DeleteTessoranAgentRequest with 2 elements"},
      {R"(["a",null])", R"({"agentId":"a","remote":null})"},
      {R"("a")", R"(invalid type: string "a", expected struct DeleteTessoranAgentRequest)"},
  };
  expect_table<DeleteTessoranAgentRequest>(remove);
}

// These records take host and username at the top level, not under `remote`.
TEST(AgentRecords, RemoteOnlyRequestsCarryTheConnectionAtTopLevel) {
  EXPECT_EQ(outcome<LoadRemoteTessoranAgentsRequest>(R"({"host":"h","username":"u"})"),
            testing::kBareRemote);
  // A nested `remote` names no field of these records and is skipped.
  EXPECT_EQ(outcome<LoadRemoteTessoranAgentsRequest>(R"({"remote":{"host":"h","username":"u"}})"),
            "missing field `host`");
  // 65536 is one past the largest u16, so the port is refused. Host alone is not enough, since
  // username is required.
  EXPECT_EQ(outcome<LoadRemoteRoleProfileRequest>(R"({"host":"h","username":"u","port":65536})"),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(outcome<LoadRemoteRoleProfileRequest>(R"({"host":"h"})"), "missing field `username`");
}

// Fields are written in declaration order under camelCase names. For the item with only id set,
// the rest show their defaults: empty strings, null model fields, zero, false and an empty route
// list.
TEST(AgentRecords, AnswersAreWrittenInTableOrder) {
  AgentListItem with_model{.id = "main",
                           .workspace = "/w",
                           .agent_dir = "/d",
                           .model = "openai/gpt-x",
                           .model_provider = "openai",
                           .model_name = "gpt-x",
                           .bindings_count = 2,
                           .is_default = true,
                           .routes = {"slack:#a"}};
  AgentListItem bare{.id = "b"};
  const std::pair<std::string, std::string> cases[] = {
      {write(AgentsListResponse{}), R"({"agents":[]})"},
      {write(AgentsListResponse{{with_model, bare}}),
       R"({"agents":[{"id":"main","workspace":"/w","agentDir":"/d","model":"openai/gpt-x","modelProvider":"openai","modelName":"gpt-x","bindingsCount":2,"isDefault":true,"routes":["slack:#a"]},{"id":"b","workspace":"","agentDir":"","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]}]})"},
      {write(RoleProfileResponse{.source_path = "/w"}),
       R"({"sourcePath":"/w","found":false,"name":null,"title":null,"responsibilities":null,"traits":null})"},
      {write(CreateTessoranAgentResponse{"a", "a", "/w", "/d", {}}),
       R"({"agentId":"a","name":"a","workspace":"/w","agentDir":"/d","bindingsAdded":[]})"},
      {write(DeleteTessoranAgentResponse{"a", true, "Agent deleted successfully."}),
       R"({"agentId":"a","deleted":true,"message":"Agent deleted successfully."})"},
  };
  for (const auto& [written, expected] : cases) {
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace studio::records
