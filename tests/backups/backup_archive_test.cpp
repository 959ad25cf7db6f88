// Reading manifests with the real tar, and listing a local backup folder.

#include "backups/backup_archive.hpp"

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "backups/backup_listing.hpp"

namespace studio::backups {
namespace {

using records::BackupComponent;
using testing::make_archive;
using testing::TempDir;

// Tab-separated manifest: a SCHEMA header, COMPONENT lines, ASSET rows of component, kind, host
// path and archive path, and a closing SCHEMA end line.
constexpr const char* kManifest =
    "SCHEMA\ttessoran-backup\t1\nCOMPONENT\tconfig\nCOMPONENT\tworkspace\n"
    "ASSET\tconfig\tfile\t/h/c.json\ttop/data/h/c.json\nSCHEMA\tend\n";

// The manifest is the manifest.tsv member inside a top folder, and its text comes back unchanged.
TEST(BackupManifestRead, FindsAndExtractsTheManifestMember) {
  TempDir dir;
  const auto archive = dir.path() / "a.tar.gz";
  make_archive(archive, {{"top/manifest.tsv", kManifest}, {"top/data/h/c.json", "{}"}});
  EXPECT_EQ(read_local_backup_manifest(archive), kManifest);

  // A member name that tar would take for an option is passed after "--"; a manifest without
  // the end line is read whole.
  const auto dashed = dir.path() / "-dashed.tar.gz";
  // The listing's first member is other.txt, so the search must look past it to the dashed
  // manifest.
  make_archive(dashed, {{"other.txt", "x"}, {"-top/manifest.tsv", "COMPONENT\tskills\n"}});
  EXPECT_EQ(read_local_backup_manifest(dashed), "COMPONENT\tskills\n");
}

TEST(BackupManifestRead, EndsTheReadsEarlyOnLargeArchives) {
  // Thousands of members after the manifest: the listing stops at the manifest's line and the
  // extraction at its end line, yet the text is whole.
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> members{{"top/manifest.tsv", kManifest}};
  for (int i = 0; i < 3000; ++i) {
    members.emplace_back(fmt::format("top/data/f{:04}", i), std::string(2000, 'a' + i % 26));
  }
  const auto archive = dir.path() / "big.tar.gz";
  make_archive(archive, members);
  // StopNotingHost records each process run and whether it was stopped before its output ended.
  testing::StopNotingHost watching;
  host::ScopedHostForTesting in_place(watching);
  EXPECT_EQ(read_local_backup_manifest(archive), kManifest);
  // Exactly two tar runs: a listing to find the member, then an extraction of only that member to
  // stdout.
  ASSERT_EQ(watching.runs.size(), 2u);
  EXPECT_EQ(watching.runs[0].args, (std::vector<std::string>{"-tzf", archive.string()}));
  EXPECT_EQ(watching.runs[1].args,
            (std::vector<std::string>{"-xOf", archive.string(), "--", "top/manifest.tsv"}));
  // Both runs were stopped early, so neither read through the 3000 members behind the manifest.
  EXPECT_EQ(watching.stopped, (std::vector<bool>{true, true}));
}

TEST(BackupManifestRead, Failures) {
  TempDir dir;
  const auto top_level = dir.path() / "top-level.tar.gz";
  // A manifest at the archive's top level is not accepted; it must sit inside a folder.
  make_archive(top_level, {{"manifest.tsv", kManifest}});
  EXPECT_EQ(read_local_backup_manifest(top_level),
            fail(fmt::format("failed to locate backup manifest in '{}'", top_level.string())));

  const auto not_an_archive = dir.path() / "x.tar.gz";
  // A file that is not an archive fails at the listing step, and tar's own reason follows the
  // prefix.
  testing::write_text(not_an_archive, "plain text");
  auto read = read_local_backup_manifest(not_an_archive);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with(
      fmt::format("failed to inspect backup archive '{}': ", not_an_archive.string())))
      << read.error();

  // The listing ends at the manifest, but the extraction of a manifest without its end line reads
  // on into the cut-off data.
  const auto cut = dir.path() / "cut.tar.gz";
  make_archive(cut, {{"top/manifest.tsv", "COMPONENT\tconfig\n"},
                     {"top/data/blob", std::string(1 << 20, 'x') + std::string(1 << 20, 'y')}});
  // Halving the file leaves the manifest readable for the listing while truncating the 2 MiB blob
  // behind it.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  read = read_local_backup_manifest(cut);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with(
      fmt::format("failed to extract backup manifest from '{}': ", cut.string())))
      << read.error();

  // A host that cannot start tar fails at the listing step, with the start error as the reason.
  testing::FakeHost no_tar;
  no_tar.forward_processes = false;
  no_tar.start_error = "No such file or directory";
  host::ScopedHostForTesting in_place(no_tar);
  EXPECT_EQ(read_local_backup_manifest(top_level),
            fail(fmt::format("failed to inspect backup archive '{}': No such file or directory",
                             top_level.string())));
}

// Sorted by created time descending, then name descending. At 7, 'x.tar.gz.tar.gz' comes above
// 'x.tar.gz', which is its prefix. At 5, 'b' comes before 'a', and the item at 0 comes last.
TEST(BackupOrder, NewestFirstThenNameDescending) {
  auto item = [](std::string name, std::uint64_t ms) {
    return records::TessoranBackupItem{std::move(name), "", ms, 0, {}};
  };
  std::vector<records::TessoranBackupItem> items{item("a.tar.gz", 5), item("x.tar.gz", 7),
                                                 item("b.tar.gz", 5), item("old.tar.gz", 0),
                                                 item("x.tar.gz.tar.gz", 7)};
  sort_backup_items(items);
  std::vector<std::string> names;
  for (const auto& i : items) {
    names.push_back(i.file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x.tar.gz.tar.gz", "x.tar.gz", "b.tar.gz", "a.tar.gz",
                                             "old.tar.gz"}));
}

// Only entries whose name ends in lower-case '.tar.gz' and that resolve to a regular file are
// listed. The directory, the dangling link, notes.txt and B.TAR.GZ are left out, while the
// unreadable '.tar.gz' stays.
TEST(BackupLocalListing, OnlyArchivesWithTheirComponents) {
  TempDir dir;
  const App app = testing::app_with(dir.path());
  const auto folder = dir.path() / "backups" / "box";
  make_archive(folder / "good.tar.gz", {{"top/manifest.tsv", kManifest}});
  make_archive(folder / "no-manifest.tar.gz", {{"top/other.txt", "x"}});
  testing::write_text(folder / ".tar.gz", "not an archive at all");
  testing::write_text(folder / "notes.txt", "x");
  testing::write_text(folder / "B.TAR.GZ", "x");
  std::filesystem::create_directories(folder / "old.tar.gz");
  std::filesystem::create_symlink(folder / "good.tar.gz", folder / "link.tar.gz");
  std::filesystem::create_symlink(folder / "gone", folder / "dangling.tar.gz");
  const auto t = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(folder / "good.tar.gz", t);
  std::filesystem::last_write_time(folder / "no-manifest.tar.gz", t - std::chrono::hours(1));
  std::filesystem::last_write_time(folder / ".tar.gz", t - std::chrono::hours(2));

  // The scope 'Box' resolves to the lower-cased folder 'box' under backups.
  auto listed = list_local_backups(app, records::BackupScopeRequest{"Box"});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->dir, folder);
  std::vector<std::string> names;
  for (const auto& item : listed->items) {
    names.push_back(item.file_name);
    EXPECT_EQ(item.file_path, (folder / item.file_name).string());
    EXPECT_EQ(item.size_bytes, std::filesystem::file_size(folder / item.file_name));
    // Components come from each archive's manifest, so only good.tar.gz and the link to it have
    // any. Archives without a readable manifest are still listed, with none.
    EXPECT_EQ(item.available_components,
              item.file_name == "good.tar.gz" || item.file_name == "link.tar.gz"
                  ? std::vector({BackupComponent::Config, BackupComponent::Workspace})
                  : std::vector<BackupComponent>{})
        << item.file_name;
  }
  // The link takes its target's time t, and the tie is broken by name descending, which puts
  // 'link' above 'good'. The other two follow by their older times.
  EXPECT_EQ(names, (std::vector<std::string>{"link.tar.gz", "good.tar.gz", "no-manifest.tar.gz",
                                             ".tar.gz"}));
  // created_at_ms is the modification time, converted from the file clock to system-clock
  // milliseconds.
  EXPECT_EQ(listed->items[1].created_at_ms,
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::file_clock::to_sys(t).time_since_epoch())
                                           .count()));

  // A scope never used before: its folder is made and nothing is listed.
  auto fresh = list_backups_task(app, {.backup_scope = records::BackupScopeRequest{"new one"}});
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  // The space in 'new one' becomes a dash in the folder name.
  EXPECT_EQ(fresh->backup_dir, (dir.path() / "backups" / "new-one").string());
  EXPECT_TRUE(fresh->backups.empty());
  // The listing created the scope's folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "backups" / "new-one"));
}

}  // namespace
}  // namespace studio::backups
