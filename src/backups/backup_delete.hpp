#pragma once

// Deleting exactly one archive: a remote archive and its local mirror are separate files, and
// deleting one leaves the other.

#include <string>
#include <string_view>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

// Removes the archive `fileName` of the scope's folder (never a folder of that name). Fails with
// the file-name, folder and "backup file '{}' was not found." texts, or "failed to delete backup
// file '{}': {}".
Result<records::DeleteTessoranBackupResponse> delete_local_backup(
    const App& app, const records::DeleteTessoranBackupRequest& request);

// The command that removes the archive `file_name` of the host's folder, or, when that names no
// regular file, says "backup file not found: <path>" on standard error and exits 1.
std::string remote_delete_command(std::string_view file_name);

// The work of delete_tessoran_backup: the host's archive with `remote`, else the local one.
Result<records::DeleteTessoranBackupResponse> delete_backup_task(
    const App& app, records::DeleteTessoranBackupRequest request);

}  // namespace studio::backups
