// Backup commands.

#include "backups/backup_create.hpp"
#include "backups/backup_delete.hpp"
#include "backups/backup_inspect.hpp"
#include "backups/backup_listing.hpp"
#include "backups/backup_records.hpp"
#include "backups/backup_restore.hpp"
#include "commands/command_table.hpp"

namespace studio::commands {

// All five backup commands are asynchronous and pass the backups task functions directly.
// kAppRequest handlers get the App and a required request, while create and list use
// kAppOptionalRequest, the tag for the two whose request may be left out.
std::vector<CommandRow> backups_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(async_command<kAppOptionalRequest, CreateTessoranBackupRequest>(
      "create_tessoran_backup", "failed to create Tessoran backup: ", backups::create_backup_task));
  rows.push_back(async_command<kAppRequest, DeleteTessoranBackupRequest>(
      "delete_tessoran_backup", "failed to delete Tessoran backup: ", backups::delete_backup_task));
  rows.push_back(async_command<kAppRequest, InspectTessoranBackupRequest>(
      "inspect_tessoran_backup",
      "failed to inspect Tessoran backup: ", backups::inspect_backup_task));
  rows.push_back(async_command<kAppOptionalRequest, ListTessoranBackupsRequest>(
      "list_tessoran_backups", "failed to list Tessoran backups: ", backups::list_backups_task));
  rows.push_back(async_command<kAppRequest, RestoreTessoranBackupRequest>(
      "restore_tessoran_backup",
      "failed to restore Tessoran backup: ", backups::restore_backup_task));
  return rows;
}

}  // namespace studio::commands
