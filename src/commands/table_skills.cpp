// Skills and skill-registry commands.

#include "commands/command_table.hpp"
#include "records/shared.hpp"
#include "skills/registry_install.hpp"
#include "skills/registry_search.hpp"
#include "skills/registry_token.hpp"
#include "skills/skill_apply.hpp"
#include "skills/skill_records.hpp"
#include "skills/skill_status.hpp"

namespace studio::commands {

std::vector<CommandRow> skills_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(async_command<kAppRequest, ApplyTessoranSkillRequest>(
      "apply_tessoran_skill", "failed to apply Tessoran skill: ",
      // The application handle is not needed: the home folder comes from the host.
      [](const App&, ApplyTessoranSkillRequest request) {
        return skills::apply_skill(std::move(request));
      }));
  rows.push_back(async_command<kRequest, InstallMossketSkillRequest>(
      "install_mossket_skill_for_instance",
      "failed to install Mossket skill: ", skills::install_registry_skill));
  // Same one-field shape as the optional requests, but the interface must always send it. Its work
  // reads the token here or on the remote host, depending on whether `remote` is given.
  rows.push_back(async_command<kRequest, LoadMossketTokenStatusRequest>(
      "load_mossket_token_status",
      "failed to load Mossket token status: ", skills::load_registry_token_status));
  rows.push_back(async_command<kRequest, LoadRemoteTessoranSkillsStatusRequest>(
      "load_tessoran_remote_skills_status",
      "failed to load remote Tessoran skills status: ", skills::load_remote_skills_status));
  rows.push_back(async_command<kRequest, LoadTessoranSkillsStatusRequest>(
      "load_tessoran_skills_status",
      "failed to load Tessoran skills status: ", skills::load_local_skills_status));
  rows.push_back(async_command<kRequest, SaveMossketTokenRequest>(
      "save_mossket_token", "failed to save Mossket token: ", skills::save_registry_token_task));
  rows.push_back(async_command<kRequest, SearchMossketSkillsRequest>(
      "search_mossket_skills_for_instance",
      "failed to search Mossket skills: ", skills::search_registry_skills));
  return rows;
}

}  // namespace studio::commands
