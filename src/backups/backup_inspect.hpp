#pragma once

// Which components one archive holds, read from its manifest before the user picks what to
// restore.

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

// The archive `fileName` of the scope's folder: the trimmed name and its manifest's components.
// Fails with the file-name, folder, "backup file '{}' was not found." and manifest texts.
Result<records::InspectTessoranBackupResponse> inspect_local_backup(
    const App& app, const records::InspectTessoranBackupRequest& request);

// The work of inspect_tessoran_backup: the host's archive only with `remote` and `archiveSource`
// "remote"; the local folder's archive in every other case.
Result<records::InspectTessoranBackupResponse> inspect_backup_task(
    const App& app, records::InspectTessoranBackupRequest request);

}  // namespace studio::backups
