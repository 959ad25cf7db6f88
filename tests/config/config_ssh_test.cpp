// The configuration saves and the setup snapshot against the test OpenSSH server: the remote
// file, its backup copies beside it, and the texts of remote files that do not read. These share
// the test users' home folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/model_provider_save.hpp"
#include "config/primary_model_save.hpp"
#include "config/setup_snapshot.hpp"
#include "config/web_tools_save.hpp"
#include "records/record.hpp"
#include "ssh/command.hpp"
#include "support/sentinels.hpp"
#include "support/sshd.hpp"

namespace studio::config {
namespace {

using nlohmann::json;

class RemoteConfig : public testing::SshdTest {
 protected:
  // The base setup may skip when no test server is usable, and then nothing here can run.
  // Otherwise the test logs in as the CLI user by password and deletes ~/.tessoran, so each test
  // starts with no configuration and no backups.
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    login = testing::password_login(sshd, sshd.cli);
    run_remote(login, "rm -rf ~/.tessoran");
  }

  std::string remote_file(const std::string& name = "tessoran.json") {
    return run_remote(login, "cat ~/.tessoran/" + name);
  }
  // The text is single-quoted for the remote shell, so quotes and newlines reach printf as one
  // argument. printf '%s' writes it without adding a final line feed, so later checks compare the
  // exact bytes.
  void put_remote_file(const std::string& text) {
    run_remote(login, "mkdir -p ~/.tessoran && printf '%s' " + ssh::shell_single_quote(text) +
                          " > ~/.tessoran/tessoran.json");
  }

  records::RemoteTessoranConnectionRequest login;
};

TEST_F(RemoteConfig, FirstSaveCreatesTheFileAndTheNextLeavesABackupBesideIt) {
  records::SaveModelsConfigRequest models;
  models.provider_id = "deepseek";
  models.auth_mode = "api-key";
  models.credential = testing::sentinels().api_key;
  models.write_provider_config = true;
  models.models = {{"deepseek-chat", "Chat"}};
  models.remote = login;
  // No file exists yet, so the first save makes no backup. The path it reports is the user's home
  // expanded, not "~".
  auto first = save_models_config(models);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->config_path, sshd.cli.home + "/.tessoran/tessoran.json");
  EXPECT_EQ(first->backup_path, std::nullopt);
  const std::string first_bytes = remote_file();

  // The same document saved on this machine has the same bytes (one final line feed).
  json local = json::object();
  // Planning and applying the same request onto an empty object here must give the remote bytes:
  // two-space indentation plus one final line feed.
  apply_models_save(local, *plan_models_save(models));
  EXPECT_EQ(first_bytes, local.dump(2) + "\n");

  records::SavePrimaryModelRequest primary;
  primary.primary_model_ref = "deepseek/deepseek-reasoner";
  primary.remote = login;
  auto second = save_primary_model(primary);
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(second->backup_path.has_value());
  // The backup name is the text after the last '/'. The backup must sit in ~/.tessoran beside the
  // config and hold exactly the first save's bytes.
  const std::string backup_name = second->backup_path->substr(second->backup_path->rfind('/') + 1);
  EXPECT_EQ(*second->backup_path, sshd.cli.home + "/.tessoran/" + backup_name);
  EXPECT_EQ(remote_file(backup_name), first_bytes);
  EXPECT_EQ(json::parse(remote_file()).at("/agents/defaults/model/primary"_json_pointer),
            "deepseek/deepseek-reasoner");
}

TEST_F(RemoteConfig, Json5IsReadAndTextThatIsNeitherIsLeftAlone) {
  // The file uses a comment, unquoted keys and trailing commas, yet it is read, and its existing
  // `maxResults` survives the save.
  put_remote_file("// hand-written\n{tools: {web: {search: {maxResults: 10,},},},}\n");
  records::SaveToolsConfigRequest tools;
  tools.provider_id = "brave";
  tools.settings = {{"apiKey", "b"}};
  tools.remote = login;
  auto saved = save_tools_config(tools);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const json written = json::parse(remote_file());
  EXPECT_EQ(written.at("/tools/web/search/maxResults"_json_pointer), 10);
  EXPECT_EQ(written.at("/plugins/entries/brave/config/webSearch/apiKey"_json_pointer), "b");

  // The broken file refuses the save and is left byte for byte as written. The only backup is the
  // one from the first save, since setup cleared the folder.
  put_remote_file("{ broken");
  auto refused = save_tools_config(tools);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("failed to parse remote tessoran config: "))
      << refused.error();
  EXPECT_EQ(remote_file(), "{ broken");
  // Only the first save made a copy.
  EXPECT_EQ(run_remote(login, "ls ~/.tessoran | grep -c '^tessoran.backup-'"), "1\n");

  records::LoadRemoteSetupSnapshotRequest snapshot;
  // The snapshot request derives from the connection request, so assigning through the base copies
  // every login member at once.
  static_cast<records::RemoteTessoranConnectionRequest&>(snapshot) = login;
  auto unreadable = load_remote_setup_snapshot(snapshot);
  ASSERT_FALSE(unreadable.has_value());
  // The snapshot fails on the unreadable file with the same text as the refused save.
  EXPECT_EQ(unreadable.error(), refused.error());
}

TEST_F(RemoteConfig, SnapshotOfAHostWithoutTheFileIsEmpty) {
  records::LoadRemoteSetupSnapshotRequest request;
  static_cast<records::RemoteTessoranConnectionRequest&>(request) = login;
  request.model_provider_ids = {"openai"};
  request.tool_provider_ids = {"brave"};
  // With no file, the snapshot equals the empty one built for the "~" path, unlike the expanded
  // path a save reports. The asked-for provider ids add no entries.
  auto snapshot = load_remote_setup_snapshot(request);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(records::write(*snapshot),
            records::write(empty_setup_snapshot("~/.tessoran/tessoran.json")));
}

}  // namespace
}  // namespace studio::config
