/*
 * Deletes one backup archive, either in this machine's scope folder or in the remote host's shared
 * folder. The local path checks the name and finds the file through find_local_archive, then
 * unlinks it. The remote path opens an SSH session for the archive and runs a shell command that
 * tests for the file and removes it. Both paths answer with the checked, trimmed name rather than
 * the name as requested.
 */
#include "backups/backup_delete.hpp"

#include <fmt/format.h>

#include "backups/backup_archive.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "host/files.hpp"
#include "runtime/instance.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

Result<records::DeleteTessoranBackupResponse> delete_local_backup(
    const App& app, const records::DeleteTessoranBackupRequest& request) {
  // The name is validated inside this call, so a name holding a path separator never reaches the
  // unlink.
  auto archive = find_local_archive(app, request.backup_scope, request.file_name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  // The failure text carries the full path and the host's own cause.
  if (auto removed = host::unlink_file(archive->path); !removed) {
    return fail(fmt::format("failed to delete backup file '{}': {}", archive->path.string(),
                            removed.error()));
  }
  return records::DeleteTessoranBackupResponse{true, std::move(archive->name),
                                               "Backup deleted successfully."};
}

// The name passes through host_folder_archive_word before it enters the shell text. The -f test
// makes a missing or non-regular path exit 1 with a message, where rm -f alone would succeed
// quietly.
std::string remote_delete_command(std::string_view file_name) {
  // printf rather than echo: a name holding a backslash is printed as it is.
  return fmt::format(
      "BACKUP_FILE={}; [ -f \"$BACKUP_FILE\" ] || {{ printf 'backup file not found: %s\\n' "
      "\"$BACKUP_FILE\" >&2; exit 1; }}; rm -f \"$BACKUP_FILE\"",
      host_folder_archive_word(file_name));
}

Result<records::DeleteTessoranBackupResponse> delete_backup_task(
    const App& app, records::DeleteTessoranBackupRequest request) {
  return runtime::Instance::of(request.remote)
      .choose([&] { return delete_local_backup(app, request); },
              [&](const runtime::Instance::Connection& connection)
                  -> Result<records::DeleteTessoranBackupResponse> {
                // open_host_archive yields both the session and the checked name; that name is
                // used for the command and for the answer.
                auto archive = open_host_archive(connection, request.file_name, ssh::kSshTimeout);
                if (!archive) {
                  return fail(std::move(archive.error()));
                }
                auto deleted =
                    ssh::run_remote_command(archive->session, remote_delete_command(archive->name));
                if (!deleted) {
                  return fail(std::move(deleted.error()));
                }
                // A command that ran but exited non-zero, such as the not-found exit 1, becomes a
                // failure built from the command's result.
                if (deleted->exit_status != 0) {
                  return fail(ssh::remote_failure_text("failed to delete remote Tessoran backup",
                                                       *deleted));
                }
                return records::DeleteTessoranBackupResponse{true, std::move(archive->name),
                                                             "Remote backup deleted successfully."};
              });
}

}  // namespace studio::backups
