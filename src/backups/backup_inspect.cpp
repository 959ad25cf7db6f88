#include "backups/backup_inspect.hpp"

#include "backups/backup_archive.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "runtime/instance.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

Result<records::InspectTessoranBackupResponse> inspect_local_backup(
    const App& app, const records::InspectTessoranBackupRequest& request) {
  auto name = validate_backup_file_name(request.file_name);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto archive = local_archive_path(app, request.backup_scope, *name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  auto manifest = read_local_backup_manifest(*archive);
  if (!manifest) {
    return fail(std::move(manifest.error()));
  }
  return records::InspectTessoranBackupResponse{std::move(*name), manifest_components(*manifest)};
}

Result<records::InspectTessoranBackupResponse> inspect_backup_task(
    const App& app, records::InspectTessoranBackupRequest request) {
  const bool on_host = request.archive_source == records::BackupArchiveSource::Remote;
  return runtime::Instance::of(on_host ? request.remote : std::nullopt)
      .choose([&] { return inspect_local_backup(app, request); },
              [&](const runtime::Instance::Connection& connection)
                  -> Result<records::InspectTessoranBackupResponse> {
                auto name = validate_backup_file_name(request.file_name);
                if (!name) {
                  return fail(std::move(name.error()));
                }
                auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
                if (!session) {
                  return fail(std::move(session.error()));
                }
                auto manifest =
                    read_remote_backup_manifest(*session, host_folder_archive_word(*name));
                if (!manifest) {
                  return fail(std::move(manifest.error()));
                }
                return records::InspectTessoranBackupResponse{std::move(*name),
                                                              manifest_components(*manifest)};
              });
}

}  // namespace studio::backups
