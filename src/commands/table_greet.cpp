/*
 * Registers greet, a synchronous command whose string name argument always gets a greeting back.
 */
#include "commands/command_table.hpp"

namespace studio::commands {

std::vector<CommandRow> greet_commands() {
  std::vector<CommandRow> rows;
  rows.push_back(
      sync_command<kName, std::string>("greet", [](std::string name) -> Result<std::string> {
        return "Hello, " + name + "! You've been greeted from C++!";
      }));
  return rows;
}

}  // namespace studio::commands
