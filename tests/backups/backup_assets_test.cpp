// The chosen components and the asset rows handed to the backup script.

#include "backups/backup_assets.hpp"

#include <gtest/gtest.h>

#include "backup_fixture.hpp"

namespace studio::backups {
namespace {

using records::BackupComponent;

// Renders each collected row with backup_asset_line, so the expectations read as the tab-separated
// lines handed to the scripts.
std::vector<std::string> lines_of(std::string_view home, const std::optional<nlohmann::json>& doc,
                                  const std::vector<BackupComponent>& components) {
  std::vector<std::string> lines;
  for (const BackupAssetRow& row : collect_backup_assets(home, doc, components)) {
    lines.push_back(backup_asset_line(row));
  }
  return lines;
}

// No choice and an empty choice both mean all five in fixed order. Otherwise duplicates are
// dropped, keeping each first occurrence in the order given.
TEST(BackupComponents, AllFiveByDefaultElseFirstOccurrences) {
  const std::vector<BackupComponent> all{BackupComponent::Config, BackupComponent::Skills,
                                         BackupComponent::Workspace, BackupComponent::Sessions,
                                         BackupComponent::Credentials};
  EXPECT_EQ(normalize_backup_components(std::nullopt), all);
  EXPECT_EQ(normalize_backup_components(std::vector<BackupComponent>{}), all);
  EXPECT_EQ(normalize_backup_components(std::vector{
                BackupComponent::Workspace, BackupComponent::Config, BackupComponent::Workspace}),
            (std::vector{BackupComponent::Workspace, BackupComponent::Config}));
  EXPECT_EQ(component_words(all),
            (std::vector<std::string>{"config", "skills", "workspace", "sessions", "credentials"}));
}

// Blank text gives no document. Strict JSON is tried first, then JSON5 with bare keys, comments
// and trailing commas. Text that neither accepts gives no document, not an error.
TEST(BackupConfigText, StrictThenJson5ElseNothing) {
  EXPECT_EQ(parse_backup_config_text(" \n "), std::nullopt);
  EXPECT_EQ(parse_backup_config_text(R"({"a":1})"), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(parse_backup_config_text("{a: 1, // note\n}"), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(parse_backup_config_text("{a: "), std::nullopt);
}

TEST(BackupAssets, EveryComponentWithoutAConfiguration) {
  EXPECT_EQ(lines_of("/home/ann", std::nullopt, normalize_backup_components(std::nullopt)),
            (std::vector<std::string>{
                "config\tfile\t/home/ann/.tessoran/tessoran.json",
                "config\tfile\t/home/ann/.tessoran/.env",
                "skills\tdir\t/home/ann/.tessoran/skills",
                "workspace\tdir\t/home/ann/.tessoran/workspace",
                "sessions\tglob\t/home/ann/.tessoran/agents/*/sessions",
                "credentials\tdir\t/home/ann/.tessoran/credentials",
                "credentials\tglob\t/home/ann/.tessoran/agents/*/agent",
            }));
  // The chosen order decides the rows' order; a home ending in "/" gets no second one.
  EXPECT_EQ(
      lines_of("/home/ann/", std::nullopt, {BackupComponent::Workspace, BackupComponent::Config}),
      (std::vector<std::string>{"workspace\tdir\t/home/ann/.tessoran/workspace",
                                "config\tfile\t/home/ann/.tessoran/tessoran.json",
                                "config\tfile\t/home/ann/.tessoran/.env"}));
}

// Workspaces come from agents.defaults.workspace, then from each agents.list entry. Values are
// trimmed and '~/' or a lone '~' expands to home. '~\raw' is not expanded, but its backslash still
// becomes '/'. Relative paths stay as they are. Duplicates, blanks, non-strings, non-objects, and
// paths with a tab or newline are dropped.
TEST(BackupAssets, WorkspacesFromTheConfiguration) {
  const std::vector<BackupComponent> workspace{BackupComponent::Workspace};
  const auto doc = nlohmann::json::parse(R"({"agents":{
      "defaults":{"workspace":" ~/work "},
      "list":[{"workspace":"~/work"},{"workspace":"D:\\agents\\a1"},{"workspace":"~"},
              {"workspace":"~\\raw"},{"workspace":"  "},{"workspace":7},"text",
              {"workspace":"rel/ws"},{"workspace":"/tab\there"},{"workspace":"/line\nbreak"}]}})");
  EXPECT_EQ(lines_of("/home/ann", doc, workspace),
            (std::vector<std::string>{"workspace\tdir\t/home/ann/work",
                                      "workspace\tdir\tD:/agents/a1", "workspace\tdir\t/home/ann",
                                      "workspace\tdir\t~/raw", "workspace\tdir\trel/ws"}));
  // A blank default, a non-object document or one without workspaces: the state folder's.
  for (const char* text : {R"({"agents":{"defaults":{"workspace":" "}}})", "[1]", R"("x")",
                           R"({"agents":{"list":{"workspace":"/x"}}})"}) {
    EXPECT_EQ(lines_of("/home/ann", nlohmann::json::parse(text), workspace),
              std::vector<std::string>{"workspace\tdir\t/home/ann/.tessoran/workspace"})
        << text;
  }
}

// With the host word 'windows', paths are joined with backslashes and then every backslash becomes
// '/'. The rows therefore use forward slashes, and '~/w' expands against the Windows home.
TEST(BackupAssets, WindowsPathsAreJoinedWithBackslashThenNormalised) {
  testing::FakeHost windows;
  windows.word = "windows";
  host::ScopedHostForTesting in_place(windows);
  EXPECT_EQ(lines_of("C:\\Users\\ann", nlohmann::json::parse(R"({"agents":{"list":[
                         {"workspace":"~/w"}]}})"),
                     {BackupComponent::Sessions, BackupComponent::Credentials,
                      BackupComponent::Workspace}),
            (std::vector<std::string>{
                "sessions\tglob\tC:/Users/ann/.tessoran/agents/*/sessions",
                "credentials\tdir\tC:/Users/ann/.tessoran/credentials",
                "credentials\tglob\tC:/Users/ann/.tessoran/agents/*/agent",
                "workspace\tdir\tC:/Users/ann/w",
            }));
}

}  // namespace
}  // namespace studio::backups
