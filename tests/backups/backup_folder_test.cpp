// Scope words and the local backup folder.

#include "backups/backup_folder.hpp"

#include <gtest/gtest.h>

#include "backup_fixture.hpp"

namespace studio::backups {
namespace {

using testing::TempDir;

// Wraps an id in the optional scope request that backup_scope_word and resolve_backup_dir take, so
// each case below stays one short call.
std::optional<records::BackupScopeRequest> scope(std::string id) {
  return records::BackupScopeRequest{std::move(id)};
}

// The cases fix the rules. No scope, an empty id or an id of blanks only gives "shared". Letters
// are lowercased. Outer blanks, dashes and dots are trimmed. Every other inner character that is
// not kept becomes one dash, so "a/../b" gives four dashes. An id whose characters all turn into
// dashes, such as "!!!", fails instead of falling back to "shared".
TEST(BackupScopeWord, SanitisedInstanceIds) {
  struct Case {
    std::optional<records::BackupScopeRequest> scope;
    Result<std::string> word;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "shared"},
      {scope(""), "shared"},
      {scope(" \t\xE3\x80\x80"), "shared"},
      {scope("My Instance 01"), "my-instance-01"},
      {scope(" --Ab_c.. "), "ab_c"},
      {scope("_x_"), "_x_"},
      {scope("a  b"), "a--b"},
      {scope("\xC3\x9Cn\xC3\xAF"
             "code"),
       "n-code"},  // one "-" per character, not per byte
      {scope("a/../b"), "a----b"},
      {scope("!!!"), fail("backup scope instanceId is invalid")},
      {scope("---"), fail("backup scope instanceId is invalid")},
  };
  // The id is streamed so that a failing case can be told apart; "(none)" labels the case without
  // a scope.
  for (const Case& c : cases) {
    EXPECT_EQ(backup_scope_word(c.scope), c.word)
        << (c.scope ? c.scope->instance_id : std::string("(none)"));
  }
}

TEST(BackupFolder, MadeUnderTheDataFolderEveryTime) {
  TempDir dir;
  const App app = testing::app_with(dir.path() / "data");
  auto made = resolve_backup_dir(app, scope("Demo Box"));
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, dir.path() / "data" / "backups" / "demo-box");
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  // Masking with perms::all drops the set-id and sticky bits, so only the nine rwx bits are
  // compared, and they must be exactly owner read, write and execute.
  EXPECT_EQ(std::filesystem::status(*made).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // With no scope the word is "shared", and the call makes that folder as well.
  EXPECT_EQ(resolve_backup_dir(app, std::nullopt), dir.path() / "data" / "backups" / "shared");
}

TEST(BackupFolder, Failures) {
  TempDir dir;
  // A plain file put where the backups folder belongs makes creating any scope's folder fail, and
  // the operating system's reason ends the message.
  testing::write_text(dir.path() / "data" / "backups", "a file where the folder belongs");
  const App app = testing::app_with(dir.path() / "data");
  EXPECT_EQ(resolve_backup_dir(app, scope("x")),
            fail(fmt::format("failed to create backup directory '{}': Not a directory",
                             (dir.path() / "data" / "backups" / "x").string())));
  // The scope is judged before the data folder.
  EXPECT_EQ(resolve_backup_dir(app, scope("***")), fail("backup scope instanceId is invalid"));

  testing::FakeHost no_home;
  // Both variables are unset, so an App given an empty data folder has nowhere to find its data
  // directory and must fail with the message below.
  no_home.vars = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}};
  host::ScopedHostForTesting in_place(no_home);
  EXPECT_EQ(resolve_backup_dir(testing::app_with({}), std::nullopt),
            fail("failed to resolve app local data directory: neither XDG_DATA_HOME nor HOME is "
                 "set"));
}

// local_archive_path only finds an archive and never makes one: a missing file fails with its full
// path, and once the file exists the same call returns that path.
TEST(BackupFolder, LocalArchivePath) {
  TempDir dir;
  const App app = testing::app_with(dir.path());
  const auto folder = dir.path() / "backups" / "shared";
  EXPECT_EQ(local_archive_path(app, std::nullopt, "a.tar.gz"),
            fail(fmt::format("backup file '{}' was not found.", (folder / "a.tar.gz").string())));
  testing::write_text(folder / "a.tar.gz", "x");
  EXPECT_EQ(local_archive_path(app, std::nullopt, "a.tar.gz"), folder / "a.tar.gz");
}

}  // namespace
}  // namespace studio::backups
