// Where the overview's skill check comes from.

#include "dashboard/overview.hpp"

namespace studio::dashboard {

// The runtime's skill reports are not part of this build yet: the check answers that it cannot
// run, which the snapshot shows only when no other source failed.
OverviewSkillSource runtime_skill_source() {
  return {
      .local = [](bool) -> DashboardSkills { return fail("skills check is not available yet"); },
      .remote = [](const records::RemoteTessoranConnectionRequest&) -> DashboardSkills {
        return fail("skills check is not available yet");
      }};
}

}  // namespace studio::dashboard
