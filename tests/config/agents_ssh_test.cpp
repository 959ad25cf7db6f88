// Agents on a remote host: the test OpenSSH server's "cli" user with the CLI double on its PATH,
// and the "bare" user without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/agents.hpp"
#include "remote_double.hpp"

namespace studio::config {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

class RemoteAgents : public testing::RemoteDoubleTest {};

// The workspace holds spaces, single quotes, `$HOME` and backticks, and the test expects it back
// byte for byte in the recorded argv, in the remote config file and in the listed entry. Any shell
// expansion or quote loss on the remote side would therefore show up as a mismatch.
TEST_F(RemoteAgents, CreateListAndDeleteQuoteEachArgumentAndNormaliseTheConfigurationFirst) {
  auto login = clean_cli();
  records::CreateTessoranAgentRequest request;
  request.agent_id = "writer";
  request.workspace = "~/agent ws 'q' $HOME `id`";
  request.agent_dir = "~/.tessoran/agents/writer/agent";
  request.model = "openai/gpt-5";
  request.bindings = std::vector<std::string>{"telegram:main"};
  request.remote = login;
  auto created = create_agent_via_cli(request);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->workspace, "~/agent ws 'q' $HOME `id`");

  // Create has to leave the remote file with `gateway.mode` set to "local" as well as the new
  // agent entry. The recorded argvs below show no CLI call for this, so the configuration is
  // normalised without running the CLI.
  auto config = json::parse(run_remote(login, "cat ~/.tessoran/tessoran.json"));
  EXPECT_EQ(config["gateway"]["mode"], "local");
  EXPECT_EQ(config["agents"]["list"][0]["workspace"], "~/agent ws 'q' $HOME `id`");

  auto listed = list_remote_agents(login);
  ASSERT_TRUE(listed) << listed.error();
  // The listing holds an entry before the new one, so "writer" is checked at index 1.
  ASSERT_EQ(listed->agents.size(), 2u);
  EXPECT_EQ(listed->agents[1].id, "writer");
  EXPECT_EQ(listed->agents[1].workspace, "~/agent ws 'q' $HOME `id`");

  auto deleted = delete_agent_via_cli({"writer", login});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->deleted);

  // Exactly three CLI runs are recorded, in call order, and each argument reaches the double as
  // its own argv element.
  EXPECT_EQ(
      remote_call_argvs(login),
      (std::vector<Args>{{"agents", "add", "writer", "--workspace", "~/agent ws 'q' $HOME `id`",
                          "--agent-dir", "~/.tessoran/agents/writer/agent", "--non-interactive",
                          "--json", "--model", "openai/gpt-5", "--bind", "telegram:main"},
                         {"agents", "list", "--json"},
                         {"agents", "delete", "writer", "--force", "--json"}}));
}

TEST_F(RemoteAgents, FailuresEndTheCommandBeforeOrAfterTheRun) {
  auto login = clean_cli();
  // The second rule writes "..." after "delete", and the recorded delete argv below shows it
  // matched `delete writer --force --json`.
  write_remote_scenario(login, json::parse(R"({"rules": [
      {"argv": ["agents", "list", "--json"], "stdout": "partial", "exit": 3},
      {"argv": ["agents", "delete", "..."], "stdout": "", "exit": 1}]})"));
  EXPECT_EQ(list_remote_agents(login).error(),
            "failed to run remote tessoran agents list (exit code: 3)");
  // A delete that did not exit 0 is never taken as done.
  EXPECT_EQ(delete_agent_via_cli({"writer", login}).error(),
            "remote tessoran command failed (exit code: 1)");
  // "-h" is refused by the id check before any run: the recorded argvs further down hold no third
  // call.
  EXPECT_EQ(delete_agent_via_cli({"-h", login}).error(), "agent id must not begin with '-'");

  // An unreadable configuration stops a create before the CLI runs.
  run_remote(login, "printf '{' > ~/.tessoran/tessoran.json");
  // The file now holds only "{", so create fails while reading the config. The recorded argvs
  // still list only the two earlier calls, which proves no `agents add` ran.
  auto created = create_agent_via_cli({"w", "ws", "dir", std::nullopt, std::nullopt, login});
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error(), StartsWith("failed to parse remote tessoran config: "));
  EXPECT_EQ(remote_call_argvs(login),
            (std::vector<Args>{{"agents", "list", "--json"},
                               {"agents", "delete", "writer", "--force", "--json"}}));

  // The bare user has no CLI on its PATH, so the remote shell exits 127. Its "not found" text is
  // appended to the error after ". ".
  auto bare = list_remote_agents(testing::key_login(sshd, sshd.bare));
  ASSERT_FALSE(bare);
  EXPECT_THAT(bare.error(),
              StartsWith("failed to run remote tessoran agents list (exit code: 127). "));
  EXPECT_THAT(bare.error(), HasSubstr("not found"));
}

}  // namespace
}  // namespace studio::config
