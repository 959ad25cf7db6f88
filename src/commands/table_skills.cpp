// Skills and skill-registry commands.

#include "commands/command_table.hpp"
#include "commands/records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> skills_commands() {
  using records::LoadMossketTokenStatusRequest;
  std::vector<CommandRow> rows;
  rows.push_back(async_command<kAppRequest>("apply_tessoran_skill",
                                            "failed to apply Tessoran skill: ", pending<>));
  rows.push_back(async_command<kRequest>("install_mossket_skill_for_instance",
                                         "failed to install Mossket skill: ", pending<>));
  // Same one-field shape as the optional requests, but the interface must always send it.
  rows.push_back(async_command<kRequest, LoadMossketTokenStatusRequest>(
      "load_mossket_token_status", "failed to load Mossket token status: ", pending<>));
  rows.push_back(
      async_command<kRequest>("load_tessoran_remote_skills_status",
                              "failed to load remote Tessoran skills status: ", pending<>));
  rows.push_back(async_command<kRequest>("load_tessoran_skills_status",
                                         "failed to load Tessoran skills status: ", pending<>));
  rows.push_back(
      async_command<kRequest>("save_mossket_token", "failed to save Mossket token: ", pending<>));
  rows.push_back(async_command<kRequest>("search_mossket_skills_for_instance",
                                         "failed to search Mossket skills: ", pending<>));
  return rows;
}

}  // namespace studio::commands
