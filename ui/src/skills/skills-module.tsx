// The Skills tab in the workspace: its fill from the open record, its silent load on display, the
// header's refresh (not silent) and count, and its badge.

import { use_store } from "../common/store";
import { aggregate_status } from "../workspace/badges";
import { register_tab_module } from "../workspace/tab-registry";
import { load_skills } from "./skills-actions";
import { SkillsHeaderExtras, SkillsTab } from "./SkillsTab";
import { fill_skills_from_record, skills_form, workspace_skills_context } from "./skills-state";

function useSkillsBadge() {
  const state = use_store(skills_form);
  return { status: aggregate_status(state.statusBySkillId), busy: state.syncState === "loading" };
}

register_tab_module({
  name: "skills",
  fill: (target) => skills_form.update((state) => fill_skills_from_record(state, target.record)),
  loads: [{ tab: "skills", mark: "skills", delayMs: 180, run: () => load_skills(workspace_skills_context()) }],
  views: {
    skills: {
      View: () => <SkillsTab />,
      refresh: () => load_skills(workspace_skills_context(), { silent: false }),
      HeaderExtras: () => <SkillsHeaderExtras />,
      useBadge: useSkillsBadge,
    },
  },
});
