// The step states that the wizard's steps and the workspace's tabs share, in one store.

import { create_store, type Store } from "../common/store";
import { start_model_form, type ModelFormState } from "./model-form";
import { start_role_texts, type RoleTexts } from "./role";
import { start_channel_form, start_tool_form, type ChannelFormState, type ToolFormState } from "./setting-forms";
import { start_skills_state, type SkillsState } from "./skills-state";

export interface StepState {
  models: ModelFormState;
  channel: ChannelFormState;
  tools: ToolFormState;
  skills: SkillsState;
  role: RoleTexts;
}

export function start_step_state(): StepState {
  return {
    models: start_model_form(),
    channel: start_channel_form(),
    tools: start_tool_form(),
    skills: start_skills_state(),
    role: start_role_texts(),
  };
}

export const step_state: Store<StepState> = create_store<StepState>(start_step_state());

/** Every step state back to its start value (the wizard does this when it opens). */
export function reset_step_state(store: Pick<Store<StepState>, "update"> = step_state): void {
  store.update(() => start_step_state());
}

/** Applies `change` to one part of the latest step state. */
export function update_step<K extends keyof StepState>(
  part: K,
  change: (current: StepState[K]) => StepState[K],
  store: Pick<Store<StepState>, "update"> = step_state,
): void {
  store.update((state) => {
    const next = change(state[part]);
    return Object.is(next, state[part]) ? state : { ...state, [part]: next };
  });
}
