// Create, restore, delete and inspect on this machine: the support files and texts around the
// scripts (stand-in scripts of a test resource folder), and a round trip through the shipped ones.

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "backups/backup_create.hpp"
#include "backups/backup_delete.hpp"
#include "backups/backup_inspect.hpp"
#include "backups/backup_restore.hpp"
#include "backups/backup_script.hpp"

namespace studio::backups {
namespace {

namespace fs = std::filesystem;
using records::BackupComponent;
using testing::read_text;
using testing::write_text;

// Holds config and skills only. Its config rows sit on both sides of the skills row, so restore
// order can be checked against the manifest.
constexpr const char* kManifest =
    "SCHEMA\ttessoran-backup\t1\n"
    "COMPONENT\tconfig\nCOMPONENT\tskills\n"
    "ASSET\tconfig\tfile\t/h/.tessoran/tessoran.json\ttop/data/h/.tessoran/tessoran.json\n"
    "ASSET\tskills\tdir\t/h/.tessoran/skills\ttop/data/h/.tessoran/skills\n"
    "ASSET\tconfig\tfile\t/h/.tessoran/.env\ttop/data/h/.tessoran/.env\n"
    "SCHEMA\tend\n";

// A machine for one test: a home, a temporary folder, a data folder and a resource folder whose
// backup and restore scripts the test writes.
class BackupCommands : public ::testing::Test {
 protected:
  // The fake host exposes only HOME and TMPDIR, so home and support files land inside the test's
  // temporary directory. The home path holds a space.
  BackupCommands() {
    host_.vars = {{"HOME", home().string()}, {"TMPDIR", temp().string()}};
    fs::create_directories(home());
    fs::create_directories(temp());
  }

  fs::path home() const { return dir_.path() / "home dir"; }
  fs::path temp() const { return dir_.path() / "tmp"; }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path resources() const { return dir_.path() / "resources"; }
  // Scope folders sit under data/backups. Callers pass the already normalised folder name, such as
  // 'demo-box' for 'Demo Box'.
  fs::path folder(std::string_view scope) const { return data() / "backups" / std::string(scope); }
  // Scripts are looked up by name under scripts/backup_restore/linux with a .sh suffix.
  fs::path script(std::string_view name) const {
    return resources() / "scripts" / "backup_restore" / "linux" / (std::string(name) + ".sh");
  }
  App app() const { return testing::app_with(data(), resources()); }

  // A stand-in script that keeps what it was given in `captured/` beside the data folder.
  void write_script(std::string_view name, std::string_view body) {
    // The script first copies the two files named in its environment, which are removed after the
    // run. It then writes BACKUP_DIR and each argument one per line, and only then runs the test's
    // own body. Each run overwrites what the previous one captured.
    write_text(script(name),
               fmt::format("c='{}'; mkdir -p \"$c\"\n"
                           "cp \"$TESSORAN_BACKUP_COMPONENTS_FILE\" \"$c/components.txt\"\n"
                           "cp \"$TESSORAN_BACKUP_ASSETS_FILE\" \"$c/assets.tsv\"\n"
                           "printf '%s\\n' \"$BACKUP_DIR\" \"$@\" > \"$c/args\"\n{}\n",
                           captured().string(), body));
  }
  // Kept outside the home and temporary folders, so the captures survive the cleanup of support
  // files.
  fs::path captured() const { return dir_.path() / "captured"; }

  // Members initialise in declaration order, so the folder exists first and in_place_ installs
  // host_ after it is built, for the fixture's whole lifetime.
  testing::TempDir dir_;
  testing::FakeHost host_;
  host::ScopedHostForTesting in_place_{host_};
};

// The configured default workspace '~/w' must expand against home in the workspace row.
TEST_F(BackupCommands, CreateHandsOverTheRowsAndAnswersTheArchiveItMade) {
  write_text(home() / ".tessoran" / "tessoran.json",
             R"({"agents":{"defaults":{"workspace":"~/w"}}})");
  // An archive dated in the future is the folder's newest, but not this run's.
  testing::make_archive(folder("demo-box") / "future.tar.gz", {{"top/manifest.tsv", kManifest}});
  // future.tar.gz is newer than anything the script writes, so the answer must be the archive that
  // appeared during this run, not the newest one.
  fs::last_write_time(folder("demo-box") / "future.tar.gz",
                      fs::file_time_type::clock::now() + std::chrono::hours(24));
  // The archive the script builds lists only workspace, so available_components reflects the
  // archive rather than the request.
  write_text(dir_.path() / "made" / "run" / "manifest.tsv", "COMPONENT\tworkspace\nSCHEMA\tend\n");
  write_script("backup_tessoran", fmt::format("tar -czf \"$BACKUP_DIR/made.tar.gz\" -C '{}' run",
                                              (dir_.path() / "made").string()));

  auto made = create_backup_task(
      app(), {.backup_scope = records::BackupScopeRequest{"Demo Box"},
              .components = std::vector{BackupComponent::Workspace, BackupComponent::Config}});
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->backup_dir, folder("demo-box").string());
  EXPECT_EQ(made->backup.file_name, "made.tar.gz");
  EXPECT_EQ(made->backup.available_components, std::vector{BackupComponent::Workspace});
  EXPECT_EQ(made->message, "Backup completed successfully.");
  EXPECT_EQ(made->local_mirror_path, std::nullopt);

  const std::string state = home().string() + "/.tessoran";
  // Components keep the requested order. The workspace row is '~/w' expanded against home,
  // followed by the two fixed config rows.
  EXPECT_EQ(read_text(captured() / "components.txt"), "workspace\nconfig\n");
  EXPECT_EQ(read_text(captured() / "assets.tsv"),
            fmt::format("workspace\tdir\t{0}/w\nconfig\tfile\t{1}/tessoran.json\n"
                        "config\tfile\t{1}/.env\n",
                        home().string(), state));
  // With no arguments the script receives only BACKUP_DIR.
  EXPECT_EQ(read_text(captured() / "args"), folder("demo-box").string() + "\n");
  // The components and assets files were written to TMPDIR and removed after the run.
  EXPECT_TRUE(testing::names_in(temp()).empty()) << "the support folder was left";
}

TEST_F(BackupCommands, CreateFailures) {
  const std::string failing = script("backup_tessoran").string();
  write_script("backup_tessoran", "echo 'disk full' >&2; exit 2");
  // A failing script is reported with its path, exit code and stderr. With empty stderr the
  // sentence ends at the exit code.
  EXPECT_EQ(
      create_backup_task(app(), {}),
      fail(fmt::format("backup/restore script '{}' failed (exit code: 2). disk full", failing)));
  write_script("backup_tessoran", "exit 3");
  EXPECT_EQ(create_backup_task(app(), {}),
            fail(fmt::format("backup/restore script '{}' failed (exit code: 3)", failing)));
  // A script that succeeds without a new archive; the folder's older archive is not this run's.
  testing::make_archive(folder("shared") / "old.tar.gz", {{"top/manifest.tsv", kManifest}});
  // A printed BACKUP_FILE line naming another path does not count as a new archive, and neither
  // does old.tar.gz, which existed before the run.
  write_script("backup_tessoran", "echo 'BACKUP_FILE=\"/elsewhere/x.tar.gz\"'");
  // An empty request uses the default scope, shared, which already holds old.tar.gz.
  EXPECT_EQ(create_backup_task(app(), {}),
            fail("backup script completed but no new backup archive was found"));
  // Every support file was written, all five components by default, and removed again.
  EXPECT_EQ(read_text(captured() / "components.txt"),
            "config\nskills\nworkspace\nsessions\ncredentials\n");
  EXPECT_TRUE(testing::names_in(temp()).empty());

  // With the script gone, the error names the script and the target, and no support files are
  // left.
  fs::remove(script("backup_tessoran"));
  EXPECT_EQ(create_backup_task(app(), {}),
            fail("missing backup/restore script 'backup_tessoran' for target 'linux'"));
  EXPECT_TRUE(testing::names_in(temp()).empty());

  const fs::path config = home() / ".tessoran" / "tessoran.json";
  // A configuration that is not valid UTF-8 is a hard error, unlike one that merely fails to
  // parse.
  write_text(config, "{\"a\":\"\xff\"}");
  EXPECT_EQ(create_backup_task(app(), {}),
            fail(fmt::format("failed to read Tessoran config '{}': stream did not contain valid "
                             "UTF-8",
                             config.string())));
}

TEST_F(BackupCommands, ABrokenConfigurationStillBacksUpTheDefaultWorkspace) {
  // Unparseable text is treated as no configuration, so the workspace row falls back to
  // home/.tessoran/workspace. The script's exit 1 only fails the task, which is ignored here.
  write_text(home() / ".tessoran" / "tessoran.json", "{agents: {defaults: {workspace: ");
  write_script("backup_tessoran", "exit 1");
  (void)create_backup_task(app(), {.components = std::vector{BackupComponent::Workspace}});
  EXPECT_EQ(read_text(captured() / "assets.tsv"),
            fmt::format("workspace\tdir\t{}/.tessoran/workspace\n", home().string()));
}

TEST_F(BackupCommands, RestoreHandsOverTheChosenRowsInManifestOrder) {
  testing::make_archive(folder("shared") / "b.tar.gz", {{"top/manifest.tsv", kManifest}});
  write_script("restore_tessoran", "echo restored");
  // The file name is trimmed. A Remote source without a remote reads the local folder.
  auto restored = restore_backup_task(
      app(), {.file_name = " b.tar.gz ",
              .archive_source = records::BackupArchiveSource::Remote,  // ignored without remote
              .components = std::vector{BackupComponent::Skills, BackupComponent::Skills,
                                        BackupComponent::Config}});
  EXPECT_TRUE(restored->success);
  EXPECT_EQ(restored->restored_file_name, "b.tar.gz");
  EXPECT_EQ(restored->message, "Backup restored successfully.");
  // The components file lists the deduplicated choice in the given order, while the rows below
  // keep manifest order.
  EXPECT_EQ(read_text(captured() / "components.txt"), "skills\nconfig\n");
  EXPECT_EQ(read_text(captured() / "assets.tsv"),
            "config\tfile\t/h/.tessoran/tessoran.json\ttop/data/h/.tessoran/tessoran.json\n"
            "skills\tdir\t/h/.tessoran/skills\ttop/data/h/.tessoran/skills\n"
            "config\tfile\t/h/.tessoran/.env\ttop/data/h/.tessoran/.env\n");
  // The script gets BACKUP_DIR plus the archive's full path as its one argument.
  EXPECT_EQ(read_text(captured() / "args"),
            fmt::format("{0}\n{0}/b.tar.gz\n", folder("shared").string()));
  EXPECT_TRUE(testing::names_in(temp()).empty());

  // All five by default: every chosen word is listed, rows or not.
  ASSERT_TRUE(restore_backup_task(app(), {.file_name = "b.tar.gz"}).has_value());
  // Every chosen word is listed, even those with no rows in this manifest: workspace, sessions and
  // credentials.
  EXPECT_EQ(read_text(captured() / "components.txt"),
            "config\nskills\nworkspace\nsessions\ncredentials\n");
}

TEST_F(BackupCommands, RestoreFailures) {
  write_script("restore_tessoran", "echo 'cannot write' >&2; exit 4");
  testing::make_archive(folder("shared") / "c.tar.gz",
                        {{"top/manifest.tsv", "COMPONENT\tconfig\nCOMPONENT\tsessions\n"}});
  testing::make_archive(folder("shared") / "b.tar.gz", {{"top/manifest.tsv", kManifest}});
  const std::string nothing = "the selected backup content was not found in this archive";
  EXPECT_EQ(restore_backup_task(app(), {.file_name = "c.tar.gz"}), fail(nothing));
  EXPECT_EQ(restore_backup_task(app(), {.file_name = "b.tar.gz",
                                        .components = std::vector{BackupComponent::Sessions}}),
            fail(nothing));
  // captured/ does not exist, so neither refused restore started the script.
  EXPECT_FALSE(fs::exists(captured())) << "a script ran without rows";
  // A missing archive is reported by its full path in the default scope folder.
  EXPECT_EQ(restore_backup_task(app(), {.file_name = "gone.tar.gz"}),
            fail(fmt::format("backup file '{}' was not found.",
                             (folder("shared") / "gone.tar.gz").string())));
  // With rows present the script runs, and its failure is reported the same way as in create.
  EXPECT_EQ(restore_backup_task(app(), {.file_name = "b.tar.gz"}),
            fail(fmt::format("backup/restore script '{}' failed (exit code: 4). cannot write",
                             script("restore_tessoran").string())));
  EXPECT_TRUE(testing::names_in(temp()).empty());
}

// The name is trimmed, only that file goes, and deleting it a second time reports it as not found.
TEST_F(BackupCommands, DeleteRemovesExactlyTheNamedFile) {
  write_text(folder("box") / "old.tar.gz", "x");
  write_text(folder("box") / "keep.tar.gz", "x");
  auto deleted = delete_backup_task(
      app(), {.file_name = " old.tar.gz ", .backup_scope = records::BackupScopeRequest{"box"}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(deleted->deleted_file_name, "old.tar.gz");
  EXPECT_EQ(deleted->message, "Backup deleted successfully.");
  EXPECT_EQ(testing::names_in(folder("box")), std::vector<std::string>{"keep.tar.gz"});

  EXPECT_EQ(delete_backup_task(app(), {.file_name = "old.tar.gz",
                                       .backup_scope = records::BackupScopeRequest{"box"}}),
            fail(fmt::format("backup file '{}' was not found.",
                             (folder("box") / "old.tar.gz").string())));
  // A directory with an archive's name is not removed, and the system's reason ends the message.
  fs::create_directories(folder("shared") / "dir.tar.gz");
  EXPECT_EQ(delete_backup_task(app(), {.file_name = "dir.tar.gz"}),
            fail(fmt::format("failed to delete backup file '{}': Is a directory",
                             (folder("shared") / "dir.tar.gz").string())));
  EXPECT_TRUE(fs::is_directory(folder("shared") / "dir.tar.gz"));
}

// With no source, or with Local, the local archive is read even though a remote is given. Its
// address is unreachable, so these answers cannot have come from it.
TEST_F(BackupCommands, InspectReadsTheLocalArchiveUnlessTheHostsIsAskedFor) {
  testing::make_archive(folder("shared") / "b.tar.gz", {{"top/manifest.tsv", kManifest}});
  const records::RemoteTessoranConnectionRequest unreachable{.host = "192.0.2.1",
                                                             .username = "nobody"};
  const records::InspectTessoranBackupResponse expected{
      "b.tar.gz", {BackupComponent::Config, BackupComponent::Skills}};
  for (auto source : {std::optional<records::BackupArchiveSource>(),
                      std::optional(records::BackupArchiveSource::Local)}) {
    auto inspected = inspect_backup_task(
        app(), {.file_name = "b.tar.gz", .remote = unreachable, .archive_source = source});
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    EXPECT_EQ(records::write(*inspected), records::write(expected));
  }
  // Remote is asked for but no remote is given, and the local archive still answers.
  auto without_remote = inspect_backup_task(
      app(), {.file_name = "b.tar.gz", .archive_source = records::BackupArchiveSource::Remote});
  ASSERT_TRUE(without_remote.has_value()) << without_remote.error();

  // A bad name is refused before any folder is made.
  EXPECT_EQ(inspect_backup_task(app(), {.file_name = "../x.tar.gz",
                                        .backup_scope = records::BackupScopeRequest{"fresh"}}),
            fail("invalid backup file name"));
  // The scope folder was not created for the refused name.
  EXPECT_FALSE(fs::exists(folder("fresh")));
}

// On windows the script runs through powershell with -File and its path, followed by the
// arguments. When a PATH is given it comes first in the environment, then BACKUP_DIR, then the
// extra variables in order.
TEST(BackupScriptProcess, WindowsRunsPowerShellWithThePathOfTheProgram) {
  const host::ProcessSpec spec = backup_script_process(
      "windows", "C:\\app\\scripts\\backup_restore\\windows\\restore_tessoran.ps1",
      {"C:\\data\\b.tar.gz"}, "C:\\data", {{"TESSORAN_BACKUP_ASSETS_FILE", "C:\\t\\assets.tsv"}},
      "C:\\bin;C:\\node");
  EXPECT_EQ(spec.program, "powershell");
  EXPECT_EQ(spec.args, (std::vector<std::string>{
                           "-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                           "C:\\app\\scripts\\backup_restore\\windows\\restore_tessoran.ps1",
                           "C:\\data\\b.tar.gz"}));
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(spec.env, (Env{{"PATH", "C:\\bin;C:\\node"},
                           {"BACKUP_DIR", "C:\\data"},
                           {"TESSORAN_BACKUP_ASSETS_FILE", "C:\\t\\assets.tsv"}}));

  // On linux the script runs through sh, and the PATH value given is not passed on.
  const host::ProcessSpec here = backup_script_process("linux", "/r/backup_tessoran.sh", {}, "/d",
                                                       {}, std::string("/ignored"));
  EXPECT_EQ(here.program, "sh");
  EXPECT_EQ(here.args, std::vector<std::string>{"/r/backup_tessoran.sh"});
  EXPECT_EQ(here.env, (Env{{"BACKUP_DIR", "/d"}}));
}

// The shipped scripts end to end: backup, a change, restore, delete.
TEST(BackupRoundTrip, ThroughTheShippedScripts) {
  // The app gets no resource folder here, and the test drives the scripts that ship with it.
  testing::TempDir dir;
  const fs::path home = dir.path() / "my home";
  testing::FakeHost machine;
  // TMPDIR is the test folder itself, so the last check also shows that no support files were left
  // there.
  machine.vars = {{"HOME", home.string()}, {"TMPDIR", dir.path().string()}};
  host::ScopedHostForTesting in_place(machine);
  write_text(home / ".tessoran" / "tessoran.json", "{}");
  write_text(home / ".tessoran" / "workspace" / "notes" / "a.md", "hello");
  const App app = testing::app_with(dir.path() / "data");
  const records::BackupScopeRequest scope{"Demo Box"};

  auto made = create_backup_task(
      app, {.backup_scope = scope,
            .components = std::vector{BackupComponent::Workspace, BackupComponent::Config}});
  ASSERT_TRUE(made.has_value()) << made.error();
  // The manifest written by the shipped script lists components in the requested order.
  EXPECT_EQ(made->backup.available_components,
            (std::vector{BackupComponent::Workspace, BackupComponent::Config}));

  write_text(home / ".tessoran" / "workspace" / "notes" / "a.md", "changed");
  auto restored = restore_backup_task(app, {.file_name = made->backup.file_name,
                                            .backup_scope = scope,
                                            .components = std::vector{BackupComponent::Workspace}});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  // Restoring only workspace brings back the backed-up text of a.md.
  EXPECT_EQ(read_text(home / ".tessoran" / "workspace" / "notes" / "a.md"), "hello");

  ASSERT_TRUE(
      delete_backup_task(app, {.file_name = made->backup.file_name, .backup_scope = scope}));
  // Deleting the only archive leaves the scope folder empty.
  EXPECT_TRUE(testing::names_in(dir.path() / "data" / "backups" / "demo-box").empty());
  // Only data and the home remain in the test folder, so nothing was left in TMPDIR.
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"data", "my home"}));
}

}  // namespace
}  // namespace studio::backups
