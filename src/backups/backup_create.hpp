#pragma once

// Making a backup: the support files for the backup script, the run, and which archive the run
// produced.

#include <optional>
#include <vector>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

// A backup of this machine's runtime into the scope's folder: the chosen components' rows for the
// home folder and the configuration file, the backup script run with the support files, and the
// answer naming the archive this run produced, with the components of its manifest. Fails with the
// texts of the folder, the home folder, the configuration read ("failed to read Tessoran config
// '{}': {}"), the support folder and files, the script, and "backup script completed but no new
// backup archive was found".
Result<records::CreateTessoranBackupResponse> create_local_backup(
    const App& app, const std::optional<records::BackupScopeRequest>& scope,
    const std::optional<std::vector<records::BackupComponent>>& components);

// The work of create_tessoran_backup.
Result<records::CreateTessoranBackupResponse> create_backup_task(
    const App& app, records::CreateTessoranBackupRequest request);

}  // namespace studio::backups
