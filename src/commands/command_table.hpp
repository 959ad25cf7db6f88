#pragma once

// The immutable table of commands and the groups it is assembled from.

#include <span>
#include <string_view>
#include <vector>

#include "commands/command_row.hpp"

namespace studio::commands {

class CommandTable {
 public:
  // Takes the rows; two rows of one name are a programming error and abort.
  explicit CommandTable(std::vector<CommandRow> rows);

  // The row whose name equals `name` byte for byte (whole name, case-sensitive), or nullptr.
  const CommandRow* find(std::string_view name) const;
  std::span<const CommandRow> rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;  // ordered by name length, then bytes
};

// The groups of the application's table, one source file each.
std::vector<CommandRow> greet_commands();      // table_greet.cpp
std::vector<CommandRow> install_commands();    // table_install.cpp
std::vector<CommandRow> config_commands();     // table_config.cpp
std::vector<CommandRow> agents_commands();     // table_agents.cpp
std::vector<CommandRow> dashboard_commands();  // table_dashboard.cpp
std::vector<CommandRow> auth_commands();       // table_auth.cpp
std::vector<CommandRow> channels_commands();   // table_channels.cpp
std::vector<CommandRow> skills_commands();     // table_skills.cpp
std::vector<CommandRow> backups_commands();    // table_backups.cpp

// The application's 61 commands, assembled once on first use.
const CommandTable& command_table();

}  // namespace studio::commands
