#include "backups/backup_delete.hpp"

#include <fmt/format.h>

#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "host/files.hpp"
#include "runtime/instance.hpp"

namespace studio::backups {

Result<records::DeleteTessoranBackupResponse> delete_local_backup(
    const App& app, const records::DeleteTessoranBackupRequest& request) {
  auto name = validate_backup_file_name(request.file_name);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto archive = local_archive_path(app, request.backup_scope, *name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  if (auto removed = host::unlink_file(*archive); !removed) {
    return fail(
        fmt::format("failed to delete backup file '{}': {}", archive->string(), removed.error()));
  }
  return records::DeleteTessoranBackupResponse{true, std::move(*name),
                                               "Backup deleted successfully."};
}

Result<records::DeleteTessoranBackupResponse> delete_backup_task(
    const App& app, records::DeleteTessoranBackupRequest request) {
  return runtime::Instance::of(request.remote)
      .choose([&] { return delete_local_backup(app, request); },
              [](const runtime::Instance::Connection&)
                  -> Result<records::DeleteTessoranBackupResponse> {
                return fail("remote backups are not available yet");
              });
}

}  // namespace studio::backups
