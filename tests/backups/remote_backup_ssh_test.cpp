// Backups of a remote instance against the test OpenSSH server. The server runs on this machine,
// so the host's files are looked at here too.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backups/backup_create.hpp"
#include "backups/backup_delete.hpp"
#include "backups/backup_inspect.hpp"
#include "backups/backup_listing.hpp"
#include "backups/backup_restore.hpp"
#include "ssh/command.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::backups {
namespace {

namespace fs = std::filesystem;
using records::BackupArchiveSource;
using records::BackupComponent;
using testing::read_text;
using testing::write_text;

// Each test works on a fresh remote ~/.tessoran holding one workspace note, "hello", and an empty
// JSON config. It also removes the ~/.local/bin/stat and ~/seen files that some tests leave
// behind.
class RemoteBackups : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    // A skipped base set-up means no server and no login, so nothing remote may be run.
    if (IsSkipped()) {
      return;
    }
    // Every request in the tests uses this password login.
    login = testing::password_login(sshd, sshd.cli);
    run_remote(
        login,
        "rm -rf ~/.tessoran ~/.local/bin/stat ~/seen && mkdir -p ~/.tessoran/workspace/notes "
        "&& printf hello > ~/.tessoran/workspace/notes/a.md && printf '{}' > "
        "~/.tessoran/tessoran.json");
  }

  void TearDown() override {
    // A skipped test never got a login, so the remote check below could not run.
    if (IsSkipped()) {
      return;
    }
    // The find must print nothing: any /tmp entry named tessoran-studio-* owned by the login user
    // means a run left its staging or upload folder behind.
    EXPECT_EQ(run_remote(login,
                         "find /tmp -maxdepth 1 -user \"$(id -un)\" -name "
                         "'tessoran-studio-*'"),
              "")
        << "a staging or upload folder was left on the host";
    // Also removes the big source archive that the fifty-megabyte test puts in the home folder.
    run_remote(login, "rm -rf ~/.tessoran ~/.local/bin/stat ~/seen ~/big-source.tar.gz");
  }

  // The application with its data in the test's temporary folder, and the shipped scripts or a
  // resource folder of the test's own.
  App app(bool own_scripts = false) const {
    AppParts parts;
    parts.app_data_dir = temp.path() / "data";
    // Passing true points the App at the temporary resource folder that write_script fills;
    // otherwise it uses the scripts in the source tree.
    const fs::path resources =
        own_scripts ? temp.path() / "resources" : fs::path(STUDIO_SOURCE_TREE);
    parts.resource_dir = [resources]() -> Result<fs::path> { return resources; };
    return App(std::move(parts));
  }

  // A stand-in "linux" script of the test's resource folder.
  void write_script(std::string_view name, std::string_view body) const {
    // Scripts go under scripts/backup_restore/linux/<name>.sh of the test's resource folder, which
    // is where app(true) runs them from.
    write_text(temp.path() / "resources" / "scripts" / "backup_restore" / "linux" /
                   (std::string(name) + ".sh"),
               body);
  }

  // The server runs on this machine, so the host's backup folder can be read directly under the
  // login user's home.
  fs::path host_folder() const { return fs::path(sshd.cli.home) / ".tessoran" / "backups"; }
  fs::path local_folder(std::string_view scope) const {
    // The local mirror folder for a scope word, such as "demo-box" or "shared".
    return temp.path() / "data" / "backups" / std::string(scope);
  }

  records::CreateTessoranBackupRequest create_request(std::string scope = "Demo Box") const {
    // The default scope "Demo Box" becomes the word "demo-box", so mirrors land in
    // local_folder("demo-box").
    return {.remote = login, .backup_scope = records::BackupScopeRequest{std::move(scope)}};
  }

  records::RemoteTessoranConnectionRequest login;
};

// Shell lines that write an archive with a manifest into $BACKUP_DIR under the name `name`.
std::string archive_lines(std::string_view name,
                          std::string_view manifest_line = "COMPONENT\\tskills") {
  // The doubled backslashes in the C++ text reach printf as \t and \n, which become a tab and a
  // newline. The archive holds t/manifest.tsv. The trailing newline lets several calls be joined
  // into one script.
  return fmt::format(
      "mkdir -p \"$BACKUP_DIR\"; d=$(mktemp -d); mkdir \"$d/t\"; printf '{}\\n' > "
      "\"$d/t/manifest.tsv\"; tar -czf \"$BACKUP_DIR/{}\" -C \"$d\" t; rm -rf \"$d\"\n",
      manifest_line, name);
}

// The whole path in order: create with two components and mirror, list, restore from the host's
// archive, delete it twice, then restore from the uploaded mirror.
TEST_F(RemoteBackups, RoundTripWithMirrorHostFolderRestoreAndUpload) {
  auto request = create_request();
  request.components = std::vector{BackupComponent::Workspace, BackupComponent::Config};
  auto made = create_backup_task(app(), request);
  ASSERT_TRUE(made.has_value()) << made.error();
  const std::string name = made->backup.file_name;
  const fs::path mirror = local_folder("demo-box") / name;
  // backup_dir is reported with a tilde, while file_path is the absolute path on the host.
  EXPECT_EQ(made->backup_dir, "~/.tessoran/backups");
  EXPECT_EQ(made->backup.file_path, (host_folder() / name).string());
  EXPECT_EQ(made->backup.available_components,
            (std::vector{BackupComponent::Workspace, BackupComponent::Config}));
  EXPECT_EQ(made->message,
            "Remote backup completed successfully. Local mirror saved to: " + mirror.string());
  EXPECT_EQ(made->local_mirror_path, mirror.string());
  EXPECT_EQ(read_text(mirror), read_text(host_folder() / name));

  auto listed = list_backups_task(app(), {.remote = login});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->backup_dir, "~/.tessoran/backups");
  ASSERT_EQ(listed->backups.size(), 1u);
  EXPECT_EQ(listed->backups[0].file_name, name);
  // The listed size must be the host file's real size in bytes.
  EXPECT_EQ(listed->backups[0].size_bytes, fs::file_size(host_folder() / name));
  EXPECT_EQ(listed->backups[0].available_components, made->backup.available_components);

  // From the host's folder (archiveSource absent means the host's archive here).
  run_remote(login, "printf changed > ~/.tessoran/workspace/notes/a.md");
  // Neither a scope nor a source is given, so the archive is taken from the host's folder. The
  // note changed to "changed" must be back to "hello".
  auto restored = restore_backup_task(app(), {.file_name = name, .remote = login});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(restored->message, "Remote backup restored successfully.");
  EXPECT_EQ(read_text(fs::path(sshd.cli.home) / ".tessoran/workspace/notes/a.md"), "hello");

  auto deleted = delete_backup_task(app(), {.file_name = name, .remote = login});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(deleted->message, "Remote backup deleted successfully.");
  EXPECT_FALSE(fs::exists(host_folder() / name));
  EXPECT_TRUE(fs::exists(mirror)) << "deleting the host's archive took the mirror";
  // The second delete fails with exit code 1 and the text the host printed for the missing file.
  EXPECT_EQ(delete_backup_task(app(), {.file_name = name, .remote = login}),
            fail(fmt::format("failed to delete remote Tessoran backup (exit code: 1): backup file "
                             "not found: {}",
                             (host_folder() / name).string())));

  // From the mirror, uploaded first.
  run_remote(login, "printf again > ~/.tessoran/workspace/notes/a.md");
  // A Local source with the scope "Demo Box" reads the mirror in demo-box and restores only the
  // workspace, which brings "again" back to "hello".
  restored = restore_backup_task(app(), {.file_name = name,
                                         .remote = login,
                                         .backup_scope = records::BackupScopeRequest{"Demo Box"},
                                         .archive_source = BackupArchiveSource::Local,
                                         .components = std::vector{BackupComponent::Workspace}});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(read_text(fs::path(sshd.cli.home) / ".tessoran/workspace/notes/a.md"), "hello");
}

// Archives from earlier cases stay in the host folder, so each answer must be the archive this run
// made, not just the newest file. A BACKUP_FILE= or __BACKUP_FILE__ line names the archive; quotes
// and outer blanks are stripped. Without a marker, the new archive is still the answer but no
// mirror is fetched. A marker whose name fails the file-name rules keeps the answer but fails the
// mirror.
TEST_F(RemoteBackups, MarkerLinesMirrorsAndTheArchiveThisRunMade) {
  const std::string dir = host_folder().string();
  struct Case {
    std::string label;
    std::string script;
    std::string answered_name;
    std::string message;  // "{mirror}" stands for the mirror's path
  };
  const std::vector<Case> cases = {
      {"quoted marker",
       archive_lines("q.tar.gz") + "echo \"BACKUP_FILE=\\\"$BACKUP_DIR/q.tar.gz\\\"\"", "q.tar.gz",
       "Remote backup completed successfully. Local mirror saved to: {mirror}"},
      {"blank-padded marker",
       archive_lines("p.tar.gz") + "echo \"__BACKUP_FILE__ $BACKUP_DIR/p.tar.gz \"", "p.tar.gz",
       "Remote backup completed successfully. Local mirror saved to: {mirror}"},
      {"no marker", archive_lines("n.tar.gz") + "echo done", "n.tar.gz",
       "Remote backup completed successfully."},
      {"marker of another name", archive_lines("z.tar.gz") + "echo BACKUP_FILE=/elsewhere/z.zip",
       "z.tar.gz",
       "Remote backup completed successfully, but downloading the local mirror failed: backup "
       "file must end with .tar.gz"},
      // The marker's archive is the answer even when another new one is newer.
      {"marker decides",
       archive_lines("m1.tar.gz") + archive_lines("m2.tar.gz") +
           "touch -d '2100-01-01' \"$BACKUP_DIR/m2.tar.gz\"; echo "
           "\"BACKUP_FILE=$BACKUP_DIR/m1.tar.gz\"",
       "m1.tar.gz", "Remote backup completed successfully. Local mirror saved to: {mirror}"},
  };
  for (const Case& c : cases) {
    // Each case replaces the backup script, so app(true) runs only that case's lines.
    write_script("backup_tessoran", c.script);
    auto made = create_backup_task(app(true), create_request());
    ASSERT_TRUE(made.has_value()) << c.label << ": " << made.error();
    EXPECT_EQ(made->backup.file_name, c.answered_name) << c.label;
    const std::string mirror = (local_folder("demo-box") / c.answered_name).string();
    std::string expected = c.message;
    if (auto at = expected.find("{mirror}"); at != std::string::npos) {
      // 8 is the length of "{mirror}".
      expected.replace(at, 8, mirror);
      EXPECT_EQ(made->local_mirror_path, mirror) << c.label;
    } else {
      EXPECT_EQ(made->local_mirror_path, std::nullopt) << c.label;
    }
    EXPECT_EQ(made->message, expected) << c.label;
  }
  // Only the three cases with a usable marker left a mirror. The unmarked, the wrongly named and
  // the newer unmarked archive have none.
  EXPECT_EQ(testing::names_in(local_folder("demo-box")),
            (std::vector<std::string>{"m1.tar.gz", "p.tar.gz", "q.tar.gz"}));
}

TEST_F(RemoteBackups, FailedRunsAndDownloads) {
  // A failed download leaves an older mirror of that name as it was, and no partial file.
  write_text(local_folder("shared") / "gone.tar.gz", "older mirror");
  // The marker names an archive the run never wrote. The answer is still the real new archive, but
  // the download fails.
  write_script("backup_tessoran",
               archive_lines("real.tar.gz") + "echo \"BACKUP_FILE=$BACKUP_DIR/gone.tar.gz\"");
  // With no scope given, the mirror would go to the "shared" folder.
  auto made = create_backup_task(app(true), {.remote = login});
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->backup.file_name, "real.tar.gz");
  // Only the start is compared, because the rest of the message is the download tool's own error
  // text.
  EXPECT_TRUE(made->message.starts_with(
      fmt::format("Remote backup completed successfully, but downloading the local mirror "
                  "failed: failed to download remote backup '{}/gone.tar.gz': ",
                  host_folder().string())))
      << made->message;
  EXPECT_EQ(read_text(local_folder("shared") / "gone.tar.gz"), "older mirror");
  // The folder still holds only the older file, so the failed download left no partial or
  // temporary file beside it.
  EXPECT_EQ(testing::names_in(local_folder("shared")), std::vector<std::string>{"gone.tar.gz"});

  // Only standard error reaches the text; no mirror is tried after a failed run.
  write_script("backup_tessoran", archive_lines("bad.tar.gz") +
                                      "echo \"BACKUP_FILE=$BACKUP_DIR/bad.tar.gz\"; echo 'disk "
                                      "full' >&2; exit 1");
  // The error carries the exit code and only the standard-error text. The marker line printed on
  // standard output is not used.
  EXPECT_EQ(create_backup_task(app(true), {.remote = login}),
            fail("failed to create remote backup (exit code: 1): disk full"));
  // A failed run must not download the archive its marker named.
  EXPECT_FALSE(fs::exists(local_folder("shared") / "bad.tar.gz"));

  // A run that makes no archive names none, even with older ones in the folder.
  write_script("backup_tessoran", "echo nothing");
  // real.tar.gz and bad.tar.gz from the earlier runs are still on the host, but neither is new to
  // this run, so the create fails.
  EXPECT_EQ(create_backup_task(app(true), {.remote = login}),
            fail("backup completed but no new remote backup archive was found"));
}

TEST_F(RemoteBackups, HostileNamesAreExactlyThoseFiles) {
  // A remote command starts in the home folder, where the name's commands would leave "seen".
  const std::string hostile = "q'$(touch seen)`touch seen` \"x\".tar.gz";
  write_script("backup_tessoran", archive_lines("plain.tar.gz", "COMPONENT\\tconfig"));
  ASSERT_TRUE(create_backup_task(app(true), {.remote = login}).has_value());
  run_remote(login, "cp ~/.tessoran/backups/plain.tar.gz ~/.tessoran/backups/" +
                        ssh::shell_single_quote(hostile));

  // The listing must read the manifests of both archives, the plain one and the copy under the odd
  // name.
  auto listed = list_backups_task(app(), {.remote = login});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->backups.size(), 2u);
  for (const auto& item : listed->backups) {
    EXPECT_EQ(item.available_components, std::vector{BackupComponent::Config}) << item.file_name;
  }
  auto inspected = inspect_backup_task(
      app(),
      {.file_name = hostile, .remote = login, .archive_source = BackupArchiveSource::Remote});
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_EQ(inspected->available_components, std::vector{BackupComponent::Config});
  // Deleting by the odd name must remove exactly that file and leave plain.tar.gz.
  ASSERT_TRUE(delete_backup_task(app(), {.file_name = hostile, .remote = login}).has_value());
  EXPECT_EQ(testing::names_in(host_folder()), std::vector<std::string>{"plain.tar.gz"});
  EXPECT_FALSE(fs::exists(fs::path(sshd.cli.home) / "seen")) << "the remote shell ran a name";
}

TEST_F(RemoteBackups, BsdStatGivesTheTime) {
  // The installed stat refuses the -c option and answers 1234567890 only to "-f %m", so the
  // listing can get the time only through that second form.
  run_remote(login,
             "mkdir -p ~/.local/bin && printf '%s\\n' '#!/bin/sh' "
             "'[ \"$1\" = -c ] && { echo \"stat: illegal option -- c\" >&2; exit 1; }' "
             "'[ \"$1\" = -f ] && [ \"$2\" = %m ] && { echo 1234567890; exit 0; }' 'exit 1' > "
             "~/.local/bin/stat && chmod +x ~/.local/bin/stat");
  write_script("backup_tessoran", archive_lines("t.tar.gz"));
  ASSERT_TRUE(create_backup_task(app(true), {.remote = login}).has_value());
  auto listed = list_backups_task(app(), {.remote = login});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->backups.size(), 1u);
  // The 1234567890 seconds from stat are turned into milliseconds: 1234567890 × 1000.
  EXPECT_EQ(listed->backups[0].created_at_ms, 1'234'567'890'000u);
}

// In both cases the host folder cannot be used, and listing must fail with the host's "Permission
// denied" instead of answering an empty list.
TEST_F(RemoteBackups, AFolderTheUserCannotReadIsNoEmptyList) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "making the host's folder another user's needs root";
  }
  const fs::path folder = host_folder();
  fs::create_directories(folder);
  // The folder was made by this process as root, so it is handed to the login user, whose ids are
  // read from the home folder's owner.
  struct stat user {};
  ASSERT_EQ(::stat(sshd.cli.home.c_str(), &user), 0);
  ASSERT_EQ(::chown(folder.c_str(), user.st_uid, user.st_gid), 0);
  write_text(folder / "kept.tar.gz", "archive");
  struct Case {
    const char* name;
    fs::path root_owned;  // made root's, mode 0700 (0755 for the parent)
    fs::perms mode;
    const char* host_text;
  };
  const Case cases[] = {
      {"the folder cannot be read", folder, fs::perms::owner_all, "Permission denied"},
      {"the folder cannot be made", folder.parent_path(),
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_owned != folder) {
      // The second case removes the folder, so listing would have to create it under a parent the
      // user cannot write.
      fs::remove_all(folder);
    }
    ASSERT_EQ(::chown(c.root_owned.c_str(), 0, 0), 0);
    fs::permissions(c.root_owned, c.mode);
    auto listed = list_backups_task(app(), {.remote = login});
    // The streamed size is read only when the assertion fails, that is, when the listing wrongly
    // succeeded.
    ASSERT_FALSE(listed.has_value()) << "listed " << listed->backups.size() << " archives";
    EXPECT_TRUE(listed.error().starts_with("failed to list remote backups (exit code: "))
        << listed.error();
    EXPECT_NE(listed.error().find(c.host_text), std::string::npos) << listed.error();
    // Give the folder back, so that the next case and the tear-down can work in it.
    ASSERT_EQ(::chown(c.root_owned.c_str(), user.st_uid, user.st_gid), 0);
  }
}

TEST_F(RemoteBackups, RestoreScriptGetsTheExpandedArchiveAndItsFailuresReport) {
  write_script("backup_tessoran",
               archive_lines("r.tar.gz", "ASSET\\tconfig\\tfile\\t/h/c.json\\tt/c.json"));
  ASSERT_TRUE(create_backup_task(app(true), {.remote = login}).has_value());
  // The restore script records its first argument and the two files named by the environment into
  // ~/seen, then fails with exit code 3.
  write_script("restore_tessoran",
               "printf '%s' \"$1\" > ~/seen; cat \"$TESSORAN_BACKUP_COMPONENTS_FILE\" "
               "\"$TESSORAN_BACKUP_ASSETS_FILE\" >> ~/seen; echo 'cannot restore' >&2; exit 3");
  EXPECT_EQ(restore_backup_task(app(true), {.file_name = "r.tar.gz",
                                            .remote = login,
                                            .components = std::vector{BackupComponent::Config}}),
            fail("failed to restore remote Tessoran backup (exit code: 3): cannot restore"));
  // seen holds the host archive's path, then the components file, "config\n", then the asset row
  // in restore_asset_line form.
  EXPECT_EQ(read_text(fs::path(sshd.cli.home) / "seen"),
            (host_folder() / "r.tar.gz").string() + "config\nconfig\tfile\t/h/c.json\tt/c.json\n");

  // Asking for a component that the archive's manifest lacks fails with this message.
  EXPECT_EQ(restore_backup_task(app(true), {.file_name = "r.tar.gz",
                                            .remote = login,
                                            .components = std::vector{BackupComponent::Skills}}),
            fail("the selected backup content was not found in this archive"));
  // The create printed no marker, so no mirror exists and a Local restore cannot find its file.
  EXPECT_EQ(restore_backup_task(app(true), {.file_name = "r.tar.gz",
                                            .remote = login,
                                            .archive_source = BackupArchiveSource::Local}),
            fail(fmt::format("backup file '{}' was not found.",
                             (local_folder("shared") / "r.tar.gz").string())));
}

TEST_F(RemoteBackups, FiftyMegabytesThroughMirrorAndUpload) {
  // An archive of 50 MB of random bytes with a manifest, made here and put in the user's home
  // for the script to hand out.
  const fs::path made = fs::path(sshd.cli.home) / "big-source.tar.gz";
  write_text(temp.path() / "big" / "t" / "manifest.tsv", "ASSET\tconfig\tfile\t/h/c\tt/blob\n");
  // 52428800 bytes is 50 × 1024 × 1024. Random bytes barely compress, so the archive stays about
  // that size through the mirror and the upload.
  auto random = host::native().run({.program = "head", .args = {"-c", "52428800", "/dev/urandom"}});
  ASSERT_TRUE(random.has_value());
  write_text(temp.path() / "big" / "t" / "blob", random->stdout_bytes);
  ASSERT_EQ(host::native()
                .run({.program = "tar",
                      .args = {"-czf", made.string(), "-C", (temp.path() / "big").string(), "t"}})
                ->exit_code,
            0u);
  // The file was made by this process, so it is handed to the login user for the remote script to
  // copy.
  ASSERT_EQ(
      host::native().run({.program = "chown", .args = {sshd.cli.name, made.string()}})->exit_code,
      0u);

  write_script("backup_tessoran",
               fmt::format("mkdir -p \"$BACKUP_DIR\"; cp '{}' \"$BACKUP_DIR/big.tar.gz\"; echo "
                           "\"BACKUP_FILE=$BACKUP_DIR/big.tar.gz\"",
                           made.string()));
  // The script's cp writes the archive into the host folder, and the marker makes the create fetch
  // it as the mirror.
  auto created = create_backup_task(app(true), {.remote = login});
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_TRUE(created->local_mirror_path.has_value()) << created->message;
  EXPECT_TRUE(read_text(*created->local_mirror_path) == read_text(made)) << "the mirror differs";

  // This restore script copies the archive it was given to ~/seen, so the uploaded bytes can be
  // compared with the source.
  write_script("restore_tessoran", "cp \"$1\" ~/seen");
  auto restored = restore_backup_task(
      app(true),
      {.file_name = "big.tar.gz", .remote = login, .archive_source = BackupArchiveSource::Local});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_TRUE(read_text(fs::path(sshd.cli.home) / "seen") == read_text(made))
      << "the uploaded archive differs";
  // TearDown removes this file on the host as well, in case the test stops before this line.
  fs::remove(made);
}

}  // namespace
}  // namespace studio::backups
