// The skills list as this run holds it (the shared step state's), the two places it works in (the
// workspace's open instance and the wizard's target) and its fill from the open record.

import { app_state, find_card_record } from "../app/app-state";
import type { Store } from "../common/store";
import { step_part } from "../models/models-state";
import { start_skills_state, type SkillsState } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { open_record_target, wizard_target } from "../wizard/connection";
import { wizard_state } from "../wizard/wizard-state";
import { current_generation, is_current_generation, load_queues, set_load_mark } from "../workspace/tab-registry";
import type { SkillsContext } from "./skills-actions";

export const skills_form: Store<SkillsState> = step_part("skills");

function open_record(): InstanceRecord | undefined {
  const card = app_state.get().openInstance;
  return card ? find_card_record(instance_records.get(), card) : undefined;
}

/** The open instance of the workspace. */
export function workspace_skills_context(): SkillsContext {
  return {
    form: skills_form,
    target: () => open_record_target() ?? undefined,
    openRecord: open_record,
    ready: () => open_record() !== undefined,
    stamp: () => {
      const asked = current_generation();
      return () => is_current_generation(asked);
    },
    markLoaded: () => set_load_mark("skills"),
    queue: load_queues.skills,
  };
}

/** The wizard's target: the server typed into it, else this machine; no record yet. */
export function wizard_skills_context(): SkillsContext {
  return {
    form: skills_form,
    target: () => wizard_target() ?? undefined,
    openRecord: () => undefined,
    ready: () => app_state.get().wizardOpen,
    // The list belongs to the wizard while it stays open on the same target, whichever step shows.
    stamp: () => {
      const type = wizard_state.get().installType;
      return () => app_state.get().wizardOpen && wizard_state.get().installType === type;
    },
    markLoaded: () => undefined,
    queue: load_queues.skills,
  };
}

/** The list as the record left it; the search text stays. */
export function fill_skills_from_record(state: SkillsState, record: InstanceRecord | undefined): SkillsState {
  const start = start_skills_state();
  const skills = record?.skills;
  const installed = skills?.installedSkillIds ?? [];
  return {
    ...start,
    search: state.search,
    selectedCategory: skills?.selectedCategory || "all",
    installedSkillIds: installed.length > 0 ? [...installed] : start.installedSkillIds,
    statusBySkillId: { ...start.statusBySkillId, ...(skills?.statusBySkillId ?? {}) },
    runtimeSkills: (skills?.mossketRuntimeSkills ?? []).map((skill) => ({ ...skill })),
  };
}
