// Backup commands.

#include "backups/backup_records.hpp"
#include "commands/command_table.hpp"

namespace studio::commands {

std::vector<CommandRow> backups_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(async_command<kAppOptionalRequest, CreateTessoranBackupRequest>(
      "create_tessoran_backup",
      "failed to create Tessoran backup: ", pending<CreateTessoranBackupResponse>));
  rows.push_back(async_command<kAppRequest, DeleteTessoranBackupRequest>(
      "delete_tessoran_backup",
      "failed to delete Tessoran backup: ", pending<DeleteTessoranBackupResponse>));
  rows.push_back(async_command<kAppRequest, InspectTessoranBackupRequest>(
      "inspect_tessoran_backup",
      "failed to inspect Tessoran backup: ", pending<InspectTessoranBackupResponse>));
  rows.push_back(async_command<kAppOptionalRequest, ListTessoranBackupsRequest>(
      "list_tessoran_backups",
      "failed to list Tessoran backups: ", pending<ListTessoranBackupsResponse>));
  rows.push_back(async_command<kAppRequest, RestoreTessoranBackupRequest>(
      "restore_tessoran_backup",
      "failed to restore Tessoran backup: ", pending<RestoreTessoranBackupResponse>));
  return rows;
}

}  // namespace studio::commands
