/*
 * Reports which components one archive holds by reading its manifest. The local path finds the
 * archive with find_local_archive and reads the manifest from the file. The remote path opens an
 * SSH session for the archive and reads the manifest there by its folder word. Both answer with
 * the checked name and manifest_components, so the same manifest gives the same list either way.
 */
#include "backups/backup_inspect.hpp"

#include "backups/backup_archive.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "runtime/instance.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

Result<records::InspectTessoranBackupResponse> inspect_local_backup(
    const App& app, const records::InspectTessoranBackupRequest& request) {
  auto archive = find_local_archive(app, request.backup_scope, request.file_name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  // Unlike listing, an unreadable manifest is a failure here, since the manifest is the whole
  // answer.
  auto manifest = read_local_backup_manifest(archive->path);
  if (!manifest) {
    return fail(std::move(manifest.error()));
  }
  return records::InspectTessoranBackupResponse{std::move(archive->name),
                                                manifest_components(*manifest)};
}

Result<records::InspectTessoranBackupResponse> inspect_backup_task(
    const App& app, records::InspectTessoranBackupRequest request) {
  // A request that has a connection but another archive source is given no connection, so it reads
  // the local folder.
  const bool on_host = request.archive_source == records::BackupArchiveSource::Remote;
  return runtime::Instance::of(on_host ? request.remote : std::nullopt)
      .choose([&] { return inspect_local_backup(app, request); },
              [&](const runtime::Instance::Connection& connection)
                  -> Result<records::InspectTessoranBackupResponse> {
                auto archive = open_host_archive(connection, request.file_name, ssh::kSshTimeout);
                if (!archive) {
                  return fail(std::move(archive.error()));
                }
                // The archive is named by its host folder word rather than a full path, so the
                // manifest is read from the host's shared folder.
                auto manifest = read_remote_backup_manifest(
                    archive->session, host_folder_archive_word(archive->name));
                if (!manifest) {
                  return fail(std::move(manifest.error()));
                }
                return records::InspectTessoranBackupResponse{std::move(archive->name),
                                                              manifest_components(*manifest)};
              });
}

}  // namespace studio::backups
