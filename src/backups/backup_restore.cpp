/*
 * Restores the chosen components of a backup archive, either on this machine or on the remote
 * host. `restore_backup_task` picks the path by whether the request names a remote. Both paths
 * find the archive, read its manifest, normalise the chosen components and filter the manifest
 * rows with `restore_rows`. Then the restore script runs with those rows as `assets.tsv` and the
 * components as `components.txt`. On the host the archive may first be uploaded from this machine
 * into a temporary folder. Every temporary folder is removed whether the script succeeds or not,
 * and each step's failure returns at once with that step's text.
 */
#include "backups/backup_restore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "backups/backup_archive.hpp"
#include "backups/backup_assets.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_script.hpp"
#include "common/clock.hpp"
#include "host/files.hpp"
#include "runtime/instance.hpp"
#include "runtime/remote_staging.hpp"
#include "ssh/command.hpp"
#include "ssh/scp.hpp"

namespace studio::backups {

namespace {

// One `assets.tsv` line per row, in the rows' order, repeats kept.
std::vector<std::string> restore_asset_lines(const std::vector<BackupManifestRow>& rows) {
  std::vector<std::string> lines;
  for (const BackupManifestRow& row : rows) {
    lines.push_back(restore_asset_line(row));
  }
  return lines;
}

// The first text is the prefix of the host folder and the second heads its creation failure. The
// remaining fields are empty or false for this kind of folder.
constexpr runtime::StagingKind kUploadFolder{"/tmp/tessoran-studio-restore-upload-",
                                             "failed to prepare remote restore upload directory",
                                             "", "", false};

// A folder on the host that goes when the object goes, whatever happened in between.
class RemoteFolderRemoval {
 public:
  // The session is held by reference, so it must outlive this object. In `restore_remote_backup`
  // the guard is declared after the archive that supplies the session, so the guard is destroyed
  // first.
  RemoteFolderRemoval(const ssh::SshSession& session, std::string folder)
      : session_(session), folder_(std::move(folder)) {}
  // Copying is deleted so the folder is removed exactly once.
  RemoteFolderRemoval(const RemoteFolderRemoval&) = delete;
  RemoteFolderRemoval& operator=(const RemoteFolderRemoval&) = delete;
  ~RemoteFolderRemoval() { runtime::remove_remote_staging(session_, folder_); }

 private:
  const ssh::SshSession& session_;
  std::string folder_;
};

// Copies the local archive into the folder on the host over SCP (mode 0644, 8 KiB pieces).
Result<void> upload_archive(const ssh::SshSession& session, const std::filesystem::path& local,
                            const std::string& remote) {
  std::error_code ec;
  // SCP announces the file length before any data, so the size must be known before the upload
  // opens.
  const std::uintmax_t size = std::filesystem::file_size(local, ec);
  if (ec) {
    return fail(
        fmt::format("failed to inspect local backup file '{}': {}", local.string(), ec.message()));
  }
  auto upload = ssh::open_scp_upload(session, remote, 0644, size);
  if (!upload) {
    return fail(fmt::format("failed to upload remote restore archive: {}", upload.error()));
  }
  auto file = host::open_for_reading(local);
  if (!file) {
    return fail(
        fmt::format("failed to open local backup file '{}': {}", local.string(), file.error()));
  }
  auto stream_failed = [](std::string_view cause) {
    return fail(fmt::format("failed to stream remote restore archive: {}", cause));
  };
  std::array<char, 8 * 1024> buffer{};
  // The loop reads up to 8 KiB at a time and sends exactly the bytes read. A read of zero bytes
  // marks end of file.
  for (;;) {
    auto n = host::read_some(*file, buffer);
    if (!n) {
      return stream_failed(n.error());
    }
    if (*n == 0) {
      break;
    }
    if (auto sent = upload->write({buffer.data(), *n}); !sent) {
      return stream_failed(sent.error());
    }
  }
  // `finish` closes the transfer after the last piece, and its failure is reported as a stream
  // failure too.
  if (auto done = upload->finish(); !done) {
    return stream_failed(done.error());
  }
  return {};
}

// The restore of an archive on the host (in its backup folder, or uploaded from this machine's
// folder first), on one session of the long time-out.
Result<records::RestoreTessoranBackupResponse> restore_remote_backup(
    const App& app, const records::RestoreTessoranBackupRequest& request,
    const records::RemoteTessoranConnectionRequest& connection) {
  // The long time-out applies to the whole restore, because the upload, the manifest read and the
  // script all use this one session.
  auto archive = open_host_archive(connection, request.file_name, ssh::kSshLongTimeout);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  const std::string& name = archive->name;
  const ssh::SshSession& session = archive->session;
  std::string archive_word = host_folder_archive_word(name);
  // This is optional so that only the uploading case sets up a removal.
  std::optional<RemoteFolderRemoval> upload_removal;
  if (request.archive_source == records::BackupArchiveSource::Local) {
    auto local = local_archive_path(app, request.backup_scope, name);
    if (!local) {
      return fail(std::move(local.error()));
    }
    auto folder = runtime::make_remote_staging_folder(session, std::to_string(unix_millis_now()),
                                                      kUploadFolder);
    if (!folder) {
      return fail(std::move(folder.error()));
    }
    // The guard is set right after the folder exists, so a failed upload or any later early return
    // still removes the folder.
    upload_removal.emplace(session, *folder);
    const std::string remote_archive = *folder + "/" + name;
    if (auto uploaded = upload_archive(session, *local, remote_archive); !uploaded) {
      return fail(std::move(uploaded.error()));
    }
    // From here the manifest read and the script use the uploaded copy instead of the host
    // folder's archive.
    archive_word = remote_path_archive_word(remote_archive);
  }
  auto manifest = read_remote_backup_manifest(session, archive_word);
  if (!manifest) {
    return fail(std::move(manifest.error()));
  }
  const auto chosen = normalize_backup_components(request.components);
  auto rows = restore_rows(*manifest, chosen);
  if (!rows) {
    return fail(std::move(rows.error()));
  }
  // The staged `components.txt` lists the chosen components, while `assets.tsv` holds only the
  // rows that survived `restore_rows`.
  auto staging = stage_remote_backup_script(app, session, kRestoreScriptName, chosen,
                                            restore_asset_lines(*rows));
  if (!staging) {
    return fail(std::move(staging.error()));
  }
  // The archive word expands $HOME on the host, so the script gets the archive's full path.
  auto ran =
      ssh::run_remote_command(session, remote_backup_script_command(*staging, false, archive_word));
  // The staging and the upload folder are removed before the result is checked, so both go on
  // success and failure alike. `reset` removes the upload folder now rather than at return.
  runtime::remove_remote_staging(session, staging->folder);
  upload_removal.reset();
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  // A command that ran but exited non-zero still counts as a failure, and its text comes from
  // `remote_failure_text`.
  if (ran->exit_status != 0) {
    return fail(ssh::remote_failure_text("failed to restore remote Tessoran backup", *ran));
  }
  return records::RestoreTessoranBackupResponse{true, name, "Remote backup restored successfully."};
}

}  // namespace

// Each row is kept when its component is in `chosen`, found by a linear search. For example,
// chosen {Skills} with rows Config, Skills, Skills keeps both Skills rows in order.
Result<std::vector<BackupManifestRow>> restore_rows(
    std::string_view manifest, const std::vector<records::BackupComponent>& chosen) {
  std::vector<BackupManifestRow> kept;
  for (BackupManifestRow& row : manifest_rows(manifest)) {
    if (std::find(chosen.begin(), chosen.end(), row.component) != chosen.end()) {
      kept.push_back(std::move(row));
    }
  }
  // An empty result fails here, before any support folder or script is made.
  if (kept.empty()) {
    return fail("the selected backup content was not found in this archive");
  }
  return kept;
}

Result<records::RestoreTessoranBackupResponse> restore_local_backup(
    const App& app, const records::RestoreTessoranBackupRequest& request) {
  auto archive = find_local_archive(app, request.backup_scope, request.file_name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  auto manifest = read_local_backup_manifest(archive->path);
  if (!manifest) {
    return fail(std::move(manifest.error()));
  }
  const auto chosen = normalize_backup_components(request.components);
  auto rows = restore_rows(*manifest, chosen);
  if (!rows) {
    return fail(std::move(rows.error()));
  }
  // The support folder is private and temporary. Its prefix `tessoran-studio-restore-` is followed
  // by the random part from `make_support_dir`.
  auto support =
      write_support_files("tessoran-studio-restore-", "failed to create restore support directory",
                          component_words(chosen), restore_asset_lines(*rows));
  if (!support) {
    return fail(std::move(support.error()));
  }
  // The archive's full path is the script's only argument, and the support files reach it through
  // the environment.
  auto ran = run_backup_script(app, request.backup_scope, kRestoreScriptName,
                               {archive->path.string()}, backup_script_env(support->path()));
  // The support folder is removed before the run's result is checked, so it goes whether the
  // script failed or not.
  support->remove();
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  return records::RestoreTessoranBackupResponse{true, std::move(archive->name),
                                                "Backup restored successfully."};
}

// The request is taken by value, so the lambdas below capture a copy that lives for the whole
// call.
Result<records::RestoreTessoranBackupResponse> restore_backup_task(
    const App& app, records::RestoreTessoranBackupRequest request) {
  return runtime::Instance::of(request.remote)
      .choose([&] { return restore_local_backup(app, request); },
              [&](const runtime::Instance::Connection& connection) {
                return restore_remote_backup(app, request, connection);
              });
}

}  // namespace studio::backups
