// Where the overview's skill check comes from: the runtime's own `skills check` report.

#include "dashboard/overview.hpp"
#include "runtime/skill_reports.hpp"

namespace studio::dashboard {

namespace {

DashboardSkills as_dashboard_skills(Result<runtime::RuntimeSkillEntries> entries) {
  if (!entries) {
    return fail(std::move(entries.error()));
  }
  std::vector<DashboardSkillEntry> skills;
  skills.reserve(entries->size());
  for (auto& entry : *entries) {
    // The check reports a skill by its name, which is also what the overview sorts and shows.
    skills.push_back({.reported_name = entry.name,
                      .name = entry.name,
                      .eligible = entry.eligible,
                      .disabled = entry.disabled});
  }
  return skills;
}

}  // namespace

OverviewSkillSource runtime_skill_source() {
  return {.local =
              [](bool prepare_runtime) {
                return as_dashboard_skills(runtime::run_local_skills_check(prepare_runtime));
              },
          .remote =
              [](const records::RemoteTessoranConnectionRequest& connection) {
                return as_dashboard_skills(runtime::run_remote_skills_commands(connection));
              }};
}

}  // namespace studio::dashboard
