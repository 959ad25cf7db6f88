#pragma once

// Putting chosen components of an archive back in place with the restore script, which gets the
// archive and the manifest's rows of those components.

#include <string>
#include <vector>

#include "app/app.hpp"
#include "backups/backup_manifest.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

// The rows of the manifest whose component is chosen, in the manifest's order, repeats kept.
// Fails with "the selected backup content was not found in this archive" when there is none
// (COMPONENT lines give no rows).
Result<std::vector<BackupManifestRow>> restore_rows(
    std::string_view manifest, const std::vector<records::BackupComponent>& chosen);

// The restore on this machine of the archive `fileName` of the scope's folder: the restore script
// runs with the archive's path and the support files of the chosen rows. Fails with the file-name,
// folder, "backup file '{}' was not found.", manifest, "the selected backup content was not found
// in this archive" (nothing is made or run then), support folder and script texts.
Result<records::RestoreTessoranBackupResponse> restore_local_backup(
    const App& app, const records::RestoreTessoranBackupRequest& request);

// The work of restore_tessoran_backup: without `remote` the local restore; with it the host's
// archive, uploaded first when `archiveSource` is "local" (absent means "remote" here).
Result<records::RestoreTessoranBackupResponse> restore_backup_task(
    const App& app, records::RestoreTessoranBackupRequest request);

}  // namespace studio::backups
