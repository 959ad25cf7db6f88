// Agents: the id rule, the create checks and argument list, the CLI answers' mapping, and the
// local runs against the runtime CLI double.

#include "config/agents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/tessoran_double.hpp"

namespace studio::config {
namespace {

using nlohmann::json;
using records::CreateTessoranAgentRequest;
using Args = std::vector<std::string>;

TEST(AgentIdRule, TrimsAndRefusesEverythingButLettersDigitsDashAndUnderscore) {
  struct Case {
    std::string id;
    std::string want;  // the id, or the error text
    bool ok;
  };
  const std::string only = "agent id may only contain letters, numbers, '-' and '_'";
  for (const auto& c : std::vector<Case>{
           {"  ops-bot  ", "ops-bot", true},
           {"\u3000Writer_2\t", "Writer_2", true},
           {"a-", "a-", true},
           {"", "agent id is required", false},
           {" \u00a0 ", "agent id is required", false},
           {"ops bot", only, false},
           {"agent.1", only, false},
           {"ag\u00e9nt", only, false},
           {"a/b", only, false},
           // A leading dash would reach the CLI as an option ("-h" prints help and exits 0).
           {"-h", "agent id must not begin with '-'", false},
           {" --help", "agent id must not begin with '-'", false},
       }) {
    auto got = validate_agent_id(c.id);
    if (c.ok) {
      ASSERT_TRUE(got) << c.id << ": " << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error(), c.want) << c.id;
    }
  }
}

// The workspace has surrounding spaces so that callers can see it trimmed in the argument list.
// Model and bindings stay unset.
CreateTessoranAgentRequest create_request(std::string id = "writer") {
  CreateTessoranAgentRequest request;
  request.agent_id = std::move(id);
  request.workspace = " ~/.tessoran/workspace-writer ";
  request.agent_dir = "~/.tessoran/agents/writer/agent";
  return request;
}

TEST(CreateAgentArguments, ListTheTrimmedValuesAndLeaveOutBlankOptions) {
  const Args head{"agents",
                  "add",
                  "writer",
                  "--workspace",
                  "~/.tessoran/workspace-writer",
                  "--agent-dir",
                  "~/.tessoran/agents/writer/agent",
                  "--non-interactive",
                  "--json"};
  // Returns the fixed head followed by the given tail, for cases that add `--model` and `--bind`
  // options.
  auto with = [&](Args tail) {
    Args all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    std::optional<std::string> model;
    std::optional<std::vector<std::string>> bindings;
    Args want;
  };
  // A blank model and all-blank bindings give the same list as absent ones. In the last case
  // values are trimmed, empty bindings are dropped, and each kept binding gets its own `--bind` in
  // input order.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, head},
           {"   ", std::vector<std::string>{"", "  ", "\t"}, head},
           {" prov/m-1 ", std::vector<std::string>{" chan:acct ", "", "telegram:main"},
            with({"--model", "prov/m-1", "--bind", "chan:acct", "--bind", "telegram:main"})},
       }) {
    auto request = create_request();
    request.model = c.model;
    request.bindings = c.bindings;
    auto args = create_agent_arguments(request);
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, c.want);
  }
}

TEST(CreateAgentArguments, CheckTheRequestInOrder) {
  struct Case {
    std::string id, workspace, agent_dir;
    std::vector<std::string> bindings;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"bad id", "", "", {"a b"}, "agent id may only contain letters, numbers, '-' and '_'"},
           {"w", " \n", "", {"a b"}, "workspace is required"},
           {"w", "ws", "  ", {"a b"}, "agentDir is required"},
           {"w",
            "ws",
            "dir",
            {"ok", " a b ", "c\u00a0d"},
            "invalid binding 'a b': whitespace is not allowed"},
           {"w",
            "ws",
            "dir",
            {"c\u3000d"},
            "invalid binding 'c\u3000d': whitespace is not allowed"},
       }) {
    CreateTessoranAgentRequest request;
    request.agent_id = c.id;
    request.workspace = c.workspace;
    request.agent_dir = c.agent_dir;
    request.bindings = c.bindings;
    auto args = create_agent_arguments(request);
    ASSERT_FALSE(args) << c.error;
    EXPECT_EQ(args.error(), c.error);
  }
}

// String members are trimmed. `bindings.added` keeps only strings that are non-empty after
// trimming, so 5, "" and "  " are dropped.
TEST(CreateAgentAnswer, ReadsTheRequiredMembersAndDefaultsTheRest) {
  auto full = create_agent_response_from_json(json::parse(R"({
      "agentId": " writer ", "name": " The Writer ", "workspace": " /w ", "agentDir": "/d",
      "bindings": {"added": [" telegram:main ", "", 5, "  "]}})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->agent_id, "writer");
  EXPECT_EQ(full->name, "The Writer");
  EXPECT_EQ(full->workspace, "/w");
  EXPECT_EQ(full->agent_dir, "/d");
  EXPECT_EQ(full->bindings_added, Args{"telegram:main"});

  // A blank or absent name falls back to the agentId. `bindings` given as an array rather than an
  // object with `added` yields no bindings.
  for (const char* minimal : {R"({"agentId": "w", "workspace": "/w", "agentDir": "/d"})",
                              R"({"agentId": "w", "name": " ", "workspace": "/w", "agentDir": "/d",
                                  "bindings": ["x"]})"}) {
    auto answer = create_agent_response_from_json(json::parse(minimal));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->name, "w");
    EXPECT_TRUE(answer->bindings_added.empty());
  }

  struct Case {
    const char* value;
    const char* error;
  };
  // A payload that is not an object is refused as a whole. A blank or non-string required member
  // counts as missing, e.g. `"workspace": 3` gives "missing workspace".
  for (const auto& c : std::vector<Case>{
           {R"([{"agentId": "w"}])", "invalid create agent response payload"},
           {R"("w")", "invalid create agent response payload"},
           {R"({"agentId": " ", "workspace": "/w", "agentDir": "/d"})",
            "create agent response missing agentId"},
           {R"({"agentId": "w", "workspace": 3, "agentDir": "/d"})",
            "create agent response missing workspace"},
           {R"({"agentId": "w", "workspace": "/w"})", "create agent response missing agentDir"},
       }) {
    auto answer = create_agent_response_from_json(json::parse(c.value));
    ASSERT_FALSE(answer) << c.value;
    EXPECT_EQ(answer.error(), c.error);
  }
}

// Empty or non-JSON output yields the given id, deleted true and the default message. JSON found
// after a log line is used. Only a boolean `deleted` overrides true, so "no" is ignored. A blank
// message falls back, `agentId` is trimmed, and an array is ignored.
TEST(DeleteAgentAnswer, UsesTheCliMembersWhereUsableAndTheDefaultsElse) {
  struct Case {
    const char* output;
    std::string agent_id;
    bool deleted;
    std::string message;
  };
  const std::string done = "Agent deleted successfully.";
  for (const auto& c : std::vector<Case>{
           {"", "ops", true, done},
           {"Deleted agent ops.", "ops", true, done},
           {R"({"deleted": false, "message": "not found"})", "ops", false, "not found"},
           {R"(log line
{"agentId": " ops2 ", "deleted": "no", "message": "  "})",
            "ops2", true, done},
           {R"([{"deleted": false}])", "ops", true, done},
       }) {
    auto answer = delete_agent_response_from_output(c.output, "ops");
    EXPECT_EQ(answer.agent_id, c.agent_id) << c.output;
    EXPECT_EQ(answer.deleted, c.deleted) << c.output;
    EXPECT_EQ(answer.message, c.message) << c.output;
  }
}

TEST(AgentListEntry, MapsEachFieldByItsRule) {
  struct Case {
    const char* entry;
    // id|workspace|agentDir|model|provider|name|bindings|default|routes ("-" for null)
    const char* want;
  };
  // Flattens an item into one pipe-separated line: "-" for an unset optional, "none" when no item
  // was produced, and routes joined by commas.
  auto describe = [](const std::optional<records::AgentListItem>& item) -> std::string {
    if (!item) {
      return "none";
    }
    auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
    std::string routes;
    for (const auto& r : item->routes) {
      routes += (routes.empty() ? "" : ",") + r;
    }
    return item->id + "|" + item->workspace + "|" + item->agent_dir + "|" + text(item->model) +
           "|" + text(item->model_provider) + "|" + text(item->model_name) + "|" +
           std::to_string(item->bindings_count) + "|" + (item->is_default ? "yes" : "no") + "|" +
           routes;
  };
  // The id falls back to `name` only when `id` is absent; a non-string or blank id gives no item.
  // "main" is default unless `isDefault` is false. The model splits at the first '/': "prov/a/b"
  // gives provider "prov" and name "a/b", "/m-1" gives no provider, and "prov/" gives no name. A
  // blank model stays as an empty string, while a non-string model becomes unset.
  for (const auto& c : std::vector<Case>{
           {R"({"name": "writer"})", "writer|||-|-|-|0|no|"},
           {R"({"id": 5, "name": "writer"})", "none"},
           {R"({"id": " ", "name": "writer"})", "none"},
           {R"("main")", "none"},
           {R"({"id": "main"})", "main|||-|-|-|0|yes|"},
           {R"({"id": "main", "isDefault": false})", "main|||-|-|-|0|no|"},
           {R"({"id": "w", "isDefault": true})", "w|||-|-|-|0|yes|"},
           {R"({"id": "w", "model": " prov/m-1 "})", "w|||prov/m-1|prov|m-1|0|no|"},
           {R"({"id": "w", "model": "prov/a/b"})", "w|||prov/a/b|prov|a/b|0|no|"},
           {R"({"id": "w", "model": "m-1"})", "w|||m-1|-|m-1|0|no|"},
           {R"({"id": "w", "model": "/m-1"})", "w|||/m-1|-|m-1|0|no|"},
           {R"({"id": "w", "model": "prov/"})", "w|||prov/|prov|-|0|no|"},
           {R"({"id": "w", "model": "  "})", "w||||-|-|0|no|"},
           {R"({"id": "w", "model": 7})", "w|||-|-|-|0|no|"},
           {R"({"id": "w", "model": "p/m", "modelProvider": " P ", "modelName": " "})",
            "w|||p/m|P|m|0|no|"},
           {R"({"id": "w", "modelName": "n"})", "w|||-|-|n|0|no|"},
           {R"({"id": "w", "bindings": 3})", "w|||-|-|-|3|no|"},
           {R"({"id": "w", "bindings": ["a", "b"]})", "w|||-|-|-|2|no|"},
           {R"({"id": "w", "bindings": -1})", "w|||-|-|-|0|no|"},
           {R"({"id": "w", "bindings": 2.5})", "w|||-|-|-|0|no|"},
           {R"({"id": "w", "workspaceDir": " /a ", "dir": "/d"})", "w|/a|/d|-|-|-|0|no|"},
           // A present member decides even when it is not a string.
           {R"({"id": "w", "workspace": null, "workspaceDir": "/a", "agentDir": 1, "dir": "/d"})",
            "w|||-|-|-|0|no|"},
           {R"({"id": "w", "routes": [" r1 ", "", 3, "r2"]})", "w|||-|-|-|0|no|r1,r2"},
           {R"({"id": "w", "routes": "r1"})", "w|||-|-|-|0|no|"},
       }) {
    // Explicit `modelProvider` is trimmed and wins over the split, and a blank `modelName` falls
    // back to it. `bindings` counts as a non-negative integer or an array's length, so -1 and 2.5
    // give 0. Routes keep only non-empty trimmed strings.
    EXPECT_EQ(describe(agent_list_item_from_json(json::parse(c.entry))), c.want) << c.entry;
  }
}

// Accepts a top-level array or an object's `agents` array. Any other shape gives an empty list,
// and entries that yield no item are skipped.
TEST(AgentList, TakesTheEntriesOfAnArrayOrOfItsAgentsMember) {
  auto ids = [](const char* value) {
    std::vector<std::string> out;
    for (const auto& item : parse_agents_list(json::parse(value))) {
      out.push_back(item.id);
    }
    return out;
  };
  // `{"id": 1}` and 3 are dropped, while `{"name": "a"}` is kept through the name fallback.
  EXPECT_EQ(ids(R"([{"id": "b"}, 3, {"id": 1}, {"name": "a"}])"), (Args{"b", "a"}));
  EXPECT_EQ(ids(R"({"agents": [{"id": "main"}, {"id": "x"}]})"), (Args{"main", "x"}));
  EXPECT_TRUE(ids(R"({"agents": {"id": "main"}})").empty());
  EXPECT_TRUE(ids(R"("main")").empty());
  EXPECT_TRUE(ids(R"({"list": [{"id": "main"}]})").empty());
}

// ---------------------------------------------------------------------------------------------
// Against the CLI double on this machine

using testing::DoubleHome;

// `DoubleHome` runs the local CLI double and records each call. The listing already holds a
// default "main" before "writer".
TEST(LocalAgents, CreateListAndDeleteRunTheExactArgumentLists) {
  DoubleHome home;
  auto request = create_request();
  request.model = "openai/gpt-5";
  request.bindings = std::vector<std::string>{"telegram:main"};
  auto created = create_agent_via_cli(request);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->agent_id, "writer");
  EXPECT_EQ(created->workspace, "~/.tessoran/workspace-writer");
  EXPECT_EQ(created->bindings_added, Args{"telegram:main"});

  auto listed = list_local_agents();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->agents.size(), 2u);
  EXPECT_EQ(listed->agents[0].id, "main");
  EXPECT_TRUE(listed->agents[0].is_default);
  EXPECT_EQ(listed->agents[1].id, "writer");
  EXPECT_EQ(listed->agents[1].model_provider, "openai");
  EXPECT_FALSE(listed->agents[1].is_default);

  // The id is given with spaces and reaches the CLI trimmed, as the recorded argv shows.
  records::DeleteTessoranAgentRequest remove{" writer ", std::nullopt};
  auto deleted = delete_agent_via_cli(remove);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(deleted->agent_id, "writer");
  EXPECT_TRUE(deleted->deleted);

  EXPECT_EQ(
      home.call_argvs(),
      (std::vector<Args>{{"agents", "add", "writer", "--workspace", "~/.tessoran/workspace-writer",
                          "--agent-dir", "~/.tessoran/agents/writer/agent", "--non-interactive",
                          "--json", "--model", "openai/gpt-5", "--bind", "telegram:main"},
                         {"agents", "list", "--json"},
                         {"agents", "delete", "writer", "--force", "--json"}}));
}

// Each request fails its checks before the runner is reached, so the double records no call at
// all.
TEST(LocalAgents, ARefusedRequestRunsNothing) {
  DoubleHome home;
  EXPECT_EQ(create_agent_via_cli(create_request("-h")).error(), "agent id must not begin with '-'");
  auto blank_dir = create_request();
  blank_dir.agent_dir = " ";
  EXPECT_EQ(create_agent_via_cli(blank_dir).error(), "agentDir is required");
  EXPECT_EQ(delete_agent_via_cli({"--help", std::nullopt}).error(),
            "agent id must not begin with '-'");
  EXPECT_EQ(delete_agent_via_cli({"a.b", std::nullopt}).error(),
            "agent id may only contain letters, numbers, '-' and '_'");
  EXPECT_TRUE(home.calls().empty());
}

// The "quiet" delete prints nothing and has no exit member, yet it counts as deleted with the
// default message. The other delete exits 1 and becomes an error naming the full local command.
TEST(LocalAgents, OnlyADeleteThatExitedZeroCountsAsDoneWithoutTheCliWord) {
  DoubleHome home;
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["agents", "delete", "quiet", "..."], "stdout": ""},
      {"argv": ["agents", "delete", "..."], "stdout": "", "exit": 1}]})"));
  auto quiet = delete_agent_via_cli({"quiet", std::nullopt});
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(quiet->deleted);
  EXPECT_EQ(quiet->message, "Agent deleted successfully.");

  auto failed = delete_agent_via_cli({"other", std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "tessoran agents delete other --force --json failed (exit code: 1)");
}

// A non-zero exit yields the command line, the exit code and the trimmed stderr after ". ". An
// exit 0 whose stdout holds no JSON fails to parse.
TEST(LocalAgents, RunnerAndAnswerFailuresEndTheCommand) {
  DoubleHome home;
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["agents", "add", "..."], "stderr": "agent exists\n", "exit": 2},
      {"argv": ["agents", "list", "--json"], "stdout": "no agents configured\n"}]})"));
  EXPECT_EQ(create_agent_via_cli(create_request()).error(),
            "tessoran agents add writer --workspace ~/.tessoran/workspace-writer --agent-dir "
            "~/.tessoran/agents/writer/agent --non-interactive --json failed (exit code: 2). "
            "agent exists");
  EXPECT_EQ(list_local_agents().error(), "failed to parse JSON from Tessoran output");

  // The add answer is a JSON array, which is refused as a payload. The list output has a log line
  // before its JSON, and that line is skipped. The entry has no id, so "ops" from `name` is used,
  // with `workspaceDir` and `dir` taken as workspace and agent_dir.
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["agents", "add", "..."], "json": []},
      {"argv": ["agents", "list", "--json"], "logLines": ["[plugins] loaded x"],
       "json": {"agents": [{"name": "ops", "workspaceDir": "/srv/ops", "dir": "/d"}]}}]})"));
  EXPECT_EQ(create_agent_via_cli(create_request()).error(),
            "invalid create agent response payload");
  auto listed = list_local_agents();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->agents.size(), 1u);
  EXPECT_EQ(listed->agents[0].workspace, "/srv/ops");
  EXPECT_EQ(listed->agents[0].agent_dir, "/d");
}

}  // namespace
}  // namespace studio::config
