// Backup commands.

#include "commands/command_table.hpp"

namespace studio::commands {

std::vector<CommandRow> backups_commands() {
  std::vector<CommandRow> rows;
  rows.push_back(async_command<kAppOptionalRequest>(
      "create_tessoran_backup", "failed to create Tessoran backup: ", pending<>));
  rows.push_back(async_command<kAppRequest>("delete_tessoran_backup",
                                            "failed to delete Tessoran backup: ", pending<>));
  rows.push_back(async_command<kAppRequest>("inspect_tessoran_backup",
                                            "failed to inspect Tessoran backup: ", pending<>));
  rows.push_back(async_command<kAppOptionalRequest>(
      "list_tessoran_backups", "failed to list Tessoran backups: ", pending<>));
  rows.push_back(async_command<kAppRequest>("restore_tessoran_backup",
                                            "failed to restore Tessoran backup: ", pending<>));
  return rows;
}

}  // namespace studio::commands
