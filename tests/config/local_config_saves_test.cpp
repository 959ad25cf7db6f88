// The saves and reports end to end on this machine, in a home folder of their own: the file's
// bytes, the backup copies, and files left as they were when a save is refused or fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "config/model_provider_save.hpp"
#include "config/primary_model_save.hpp"
#include "config/provider_status.hpp"
#include "config/setup_snapshot.hpp"
#include "config/web_tools_save.hpp"
#include "records/record.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A home folder of its own, through the host: the saves and reports find it as $HOME.
class LocalSaves : public ::testing::Test {
 protected:
  // Sets the fake host's home to the temporary folder before the scoped host is installed, so
  // every save and report in a test sees that folder as $HOME. The members are destroyed in
  // reverse order, so the scoped host goes first, then fake_host, then the folder.
  LocalSaves() {
    fake_host.home = home.path();
    use_host.emplace(fake_host);
  }

  // The file every save writes and every report reads: $HOME/.tessoran/tessoran.json.
  fs::path config_path() const { return home.path() / ".tessoran" / "tessoran.json"; }
  // Collects every file in the .tessoran folder whose name starts with "tessoran.backup-". Without
  // the folder it returns an empty list, since directory_iterator throws on a missing path. The
  // order of entries is not fixed, so callers only count them or take one when there is exactly
  // one.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> found;
    if (fs::exists(home.path() / ".tessoran")) {
      for (const auto& entry : fs::directory_iterator(home.path() / ".tessoran")) {
        if (entry.path().filename().string().starts_with("tessoran.backup-")) {
          found.push_back(entry.path());
        }
      }
    }
    return found;
  }

  testing::TempDir home;
  testing::FakeHost fake_host;
  std::optional<host::ScopedHostForTesting> use_host;
};

// Parses the text and reads it into the request record; a read failure is reported with the
// reader's error text.
template <class Request>
Request request_of(const char* text) {
  auto read = records::read<Request>(json::parse(text));
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
  return *read;
}

// An api-key request with a credential and writeProviderConfig set but no baseUrl or adapter.
// Saving it fills in "openai-completions" as the api, and the status report later rates it as an
// error.
constexpr const char* kDeepseek =
    R"({"providerId":"deepseek","providerLabel":"DeepSeek","authMode":"api-key",
        "credential":"sk-test","writeProviderConfig":true,
        "models":[{"id":"deepseek-chat","name":"Chat"}]})";

// The first save finds no file, so there is no backup. An identical second save backs up the first
// version and rewrites the same bytes.
TEST_F(LocalSaves, ModelsSaveWritesSortedPrettyJsonThenBacksUpTheFirstVersion) {
  auto request = request_of<records::SaveModelsConfigRequest>(kDeepseek);
  auto first = save_models_config(request);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->config_path, config_path().string());
  EXPECT_EQ(first->backup_path, std::nullopt);
  // The primary model is "<providerId>/<first model id>": here "deepseek" + "/" + "deepseek-chat".
  EXPECT_EQ(first->primary_model, "deepseek/deepseek-chat");
  const std::string written = testing::read_text(config_path());
  // Exact bytes: keys sorted at every level, two-space indent, and a final newline after the
  // closing brace.
  EXPECT_EQ(written, R"({
  "agents": {
    "defaults": {
      "model": {
        "primary": "deepseek/deepseek-chat"
      },
      "models": {
        "deepseek/deepseek-chat": {
          "alias": "Chat"
        }
      }
    }
  },
  "models": {
    "mode": "merge",
    "providers": {
      "deepseek": {
        "api": "openai-completions",
        "apiKey": "sk-test",
        "auth": "api-key",
        "models": [
          {
            "id": "deepseek-chat",
            "name": "Chat"
          }
        ]
      }
    }
  }
}
)");
  // Only the permission bits are compared: the file is readable and writable by its owner and by
  // no one else.
  EXPECT_EQ(fs::status(config_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The second save reads back what the first wrote. Its backup lies beside the config with the
  // "tessoran.backup-" prefix and holds exactly the first version's bytes.
  auto second = save_models_config(request);
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(second->backup_path.has_value());
  EXPECT_EQ(fs::path(*second->backup_path).parent_path(), config_path().parent_path());
  EXPECT_TRUE(fs::path(*second->backup_path).filename().string().starts_with("tessoran.backup-"));
  EXPECT_EQ(testing::read_text(*second->backup_path), written);
  EXPECT_EQ(testing::read_text(config_path()), written);
}

// The hand-written file uses a comment, unquoted keys, a single-quoted string and trailing commas.
// It is read, and the backup keeps those bytes unchanged. The rewrite is plain JSON: the comment
// is gone, "x" keeps its values, and the string model becomes an object with the trimmed reference
// as primary.
TEST_F(LocalSaves, Json5FileIsReadAndRewrittenAsJsonWithTheOldBytesBackedUp) {
  const std::string old =
      "// written by hand\n{agents: {defaults: {model: 'a/b',},}, x: [1,2,],}\n";
  testing::write_text(config_path(), old);
  auto saved = save_primary_model(
      request_of<records::SavePrimaryModelRequest>(R"({"primaryModelRef":"  openai/gpt-4o "})"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->primary_model, "openai/gpt-4o");
  ASSERT_TRUE(saved->backup_path.has_value());
  EXPECT_EQ(testing::read_text(*saved->backup_path), old);
  EXPECT_EQ(json::parse(testing::read_text(config_path())),
            json::parse(R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"}}},
                            "x":[1,2]})"));
}

// A top-level array cannot be edited in place, so the save backs it up and starts a fresh object.
// That object ends with two top-level members, one of which holds the tavily key under plugins.
TEST_F(LocalSaves, ArrayAtTheTopIsBackedUpAndReplacedByAnObject) {
  testing::write_text(config_path(), "[1, 2]\n");
  auto saved = save_tools_config(request_of<records::SaveToolsConfigRequest>(
      R"({"providerId":"tavily","settings":[{"key":"tavily.apiKey","value":"t"}]})"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(testing::read_text(*saved->backup_path), "[1, 2]\n");
  const json document = json::parse(testing::read_text(config_path()));
  EXPECT_EQ(document.size(), 2u);
  EXPECT_EQ(document.at("/plugins/entries/tavily/config/webSearch/apiKey"_json_pointer), "t");
}

// Saves refused by checks on the request alone never create the folder. A refusal after the file
// has been read leaves a backup but the same bytes. An unreadable file gets neither a backup nor a
// write.
TEST_F(LocalSaves, RefusedOrFailingSavesLeaveTheFileAsItWas) {
  // Refused before anything is touched: no folder is even made.
  for (const char* refused :
       {R"({"providerId":"a b","settings":[]})", R"({"providerId":"  ","settings":[]})"}) {
    // "a b" has a blank inside and "  " is blank after trimming; both tools saves are refused.
    auto saved = save_tools_config(request_of<records::SaveToolsConfigRequest>(refused));
    EXPECT_FALSE(saved.has_value());
  }
  // The only model has a blank name, so no model is kept and the request is refused before any
  // write.
  auto no_models = save_models_config(request_of<records::SaveModelsConfigRequest>(
      R"({"providerId":"p","providerLabel":"","authMode":"","writeProviderConfig":true,
          "models":[{"id":"m","name":" "}]})"));
  ASSERT_FALSE(no_models.has_value());
  EXPECT_EQ(no_models.error(), "at least one model is required");
  auto blank_ref = save_primary_model(
      request_of<records::SavePrimaryModelRequest>(R"({"primaryModelRef":" \t "})"));
  ASSERT_FALSE(blank_ref.has_value());
  EXPECT_EQ(blank_ref.error(), "primaryModelRef is required");
  // None of the four refused saves touched the disk: the .tessoran folder does not exist.
  EXPECT_FALSE(fs::exists(home.path() / ".tessoran"));

  // An unknown tool is refused after the read: the copy is made, the file stays.
  const std::string old = R"({"tools": {"web": {"search": {"provider": "brave"}}}})";
  testing::write_text(config_path(), old);
  // " Tavily " is trimmed but keeps its capital. The error names it as 'Tavily', so the match is
  // case-sensitive, while "tavily" is accepted elsewhere.
  auto unknown = save_tools_config(
      request_of<records::SaveToolsConfigRequest>(R"({"providerId":" Tavily ","settings":[]})"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unsupported tool provider 'Tavily'");
  EXPECT_EQ(testing::read_text(config_path()), old);
  // The backup is taken when the file is read, before the provider is checked, so a refused save
  // still leaves exactly one copy.
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(testing::read_text(backups().front()), old);

  // A file that is neither JSON5 nor JSON: no copy, no write.
  fs::remove(backups().front());
  // An unclosed object parses neither as JSON nor as JSON5.
  testing::write_text(config_path(), "{ not: json");
  auto unreadable = save_primary_model(
      request_of<records::SavePrimaryModelRequest>(R"({"primaryModelRef":"a/b"})"));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "failed to parse existing config '" + config_path().string() +
                                    "': unsupported JSON/JSON5 format");
  EXPECT_EQ(testing::read_text(config_path()), "{ not: json");
  // The parse failure comes before the backup step, so no copy is made.
  EXPECT_TRUE(backups().empty());
}

// With no file, the snapshot succeeds with config_exists false and the expected path. It creates
// nothing on disk.
TEST_F(LocalSaves, ReportsReadTheSavedFileAndCopeWithNoFile) {
  records::LoadLocalSetupSnapshotRequest snapshot_request;
  snapshot_request.model_provider_ids = {"deepseek"};
  snapshot_request.tool_provider_ids = {"kimi"};
  auto before = load_local_setup_snapshot(snapshot_request);
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_FALSE(before->config_exists);
  EXPECT_EQ(before->config_path, config_path().string());
  EXPECT_FALSE(fs::exists(home.path() / ".tessoran"));

  // Two saves in a row edit the same file: the tools save keeps the model provider entry written
  // by the first.
  ASSERT_TRUE(save_models_config(request_of<records::SaveModelsConfigRequest>(kDeepseek)));
  ASSERT_TRUE(save_tools_config(request_of<records::SaveToolsConfigRequest>(
      R"({"providerId":"kimi","settings":[{"key":"kimi.apiKey","value":"k"}]})")));
  auto after = load_local_setup_snapshot(snapshot_request);
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_TRUE(after->config_exists);
  EXPECT_EQ(after->model_provider_id, "deepseek");
  EXPECT_EQ(after->model_selected_ids, std::vector<std::string>{"deepseek-chat"});
  EXPECT_EQ(after->tool_provider_id, "kimi");
  // Tool settings come back keyed by provider id and then by setting key, as they were sent.
  EXPECT_EQ(after->tool_settings_by_provider["kimi"], (SettingTexts{{"kimi.apiKey", "k"}}));

  records::LoadLocalProviderStatusRequest status_request;
  status_request.model_provider_ids = {"deepseek", "openai"};
  status_request.tool_provider_ids = {"kimi"};
  // The lookup reports every environment variable as unset, so only the file decides the words.
  auto status = load_local_provider_status(
      status_request, [](std::string_view) { return std::optional<std::string>(); });
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->config_exists);
  // The deepseek entry has no base address: configured but incomplete.
  EXPECT_EQ(status->model_provider_status,
            (std::map<std::string, std::string>{{"deepseek", "error"}, {"openai", "pending"}}));
  EXPECT_EQ(status->tool_provider_status,
            (std::map<std::string, std::string>{{"kimi", "success"}}));

  // Once the file is garbage, the status report fails with the same message the saves use. The
  // overload without a lookup is used here.
  testing::write_text(config_path(), "nonsense");
  auto broken = load_local_provider_status(status_request);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "failed to parse existing config '" + config_path().string() +
                                "': unsupported JSON/JSON5 format");
}

}  // namespace
}  // namespace studio::config
