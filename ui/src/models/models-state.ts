// The model form, the provider login and the Models tab as this run holds them, and the actions of
// their views. The form is the shared step state's; the login is the login flow's own.

import { app_state, find_card_record } from "../app/app-state";
import { create_store, type Store } from "../common/store";
import { instance_records } from "../store";
import { current_remote_connection } from "../wizard/connection";
import { wizard_state } from "../wizard/wizard-state";
import type { InstanceRecord } from "../store/records";
import { apply_model_settings, refresh_models_tab, save_primary_model_choice, type ModelContext } from "./apply";
import { run_model_auth_login_flow, submit_login_input } from "./login-flow";
import { IDLE_LOGIN, current_primary, fill_from_record, type LoginState } from "./model-form";
import {
  choose_model_provider,
  start_model_provider,
  step_state,
  update_step,
  type ModelFormState,
  type StepState,
} from "../steps";

/** One part of the shared step state, as a store of its own. */
export function step_part<K extends keyof StepState>(part: K): Store<StepState[K]> {
  return {
    get: () => step_state.get()[part],
    update: (change) => update_step(part, change),
    subscribe: (listener) => step_state.subscribe(listener),
  };
}

export const model_form: Store<ModelFormState> = step_part("models");
export const model_login: Store<LoginState> = create_store<LoginState>(IDLE_LOGIN);

function open_record(): InstanceRecord | undefined {
  const card = app_state.get().openInstance;
  return card ? find_card_record(instance_records.get(), card) : undefined;
}

export function model_context(): ModelContext {
  return {
    form: model_form,
    login: model_login,
    installType: () => open_record()?.installType ?? wizard_state.get().installType,
    target: () => current_remote_connection() ?? undefined,
    openRecord: open_record,
    closeDialog: () => model_form.update((state) => ({ ...state, addModelDialogOpen: false })),
  };
}

/** The user picks a provider: its models are selected and the apply and login outcomes cleared. */
export function pick_provider(providerId: string): void {
  model_form.update((state) => choose_model_provider(state, providerId));
  model_login.update(() => IDLE_LOGIN);
}

/** "Add Model" of the Models tab. */
export function open_add_model_dialog(): void {
  model_form.update((state) => ({
    ...choose_model_provider(state, start_model_provider().id),
    applyStatus: "idle",
    applyMessage: "",
    addModelDialogOpen: true,
  }));
  model_login.update(() => IDLE_LOGIN);
}

export function close_add_model_dialog(): void {
  model_form.update((state) => ({ ...state, addModelDialogOpen: false }));
}

/** The form filled from the open record (a change of the open instance). */
export function fill_models_from_record(record: InstanceRecord | undefined): void {
  model_form.update((state) => ({
    ...fill_from_record(state, record),
    pendingDefault: record?.models?.defaultModelRef ?? "",
    modelNames: {},
  }));
  model_login.update((state) => ({ ...state, status: "idle", message: [] }));
}

/** The pending default follows the open record's default model. */
export function follow_record_default(record: InstanceRecord | undefined): void {
  const ref = record?.models?.defaultModelRef ?? "";
  model_form.update((state) => (state.pendingDefault === ref ? state : { ...state, pendingDefault: ref }));
}

export function choose_pending_default(reference: string): void {
  model_form.update((state) => ({ ...state, pendingDefault: reference }));
}

export const actions = {
  apply: (closeDialog: boolean) => apply_model_settings(model_context(), { closeDialog }),
  sign_in: () => run_model_auth_login_flow(model_context()),
  submit_input: () => submit_login_input(model_context()),
  save_primary: () => save_primary_model_choice(model_context(), model_form.get().pendingDefault),
  refresh_tab: (syncTabSnapshot?: (record: InstanceRecord) => Promise<unknown>, markConfigLoaded?: () => void) =>
    refresh_models_tab(
      { ...model_context(), syncTabSnapshot, markConfigLoaded },
      {
        setNames: (modelNames) => model_form.update((state) => ({ ...state, modelNames })),
        setLoading: (loading) => model_form.update((state) => ({ ...state, modelsLoading: loading ? "loading" : "idle" })),
      },
    ),
};

/** Whether "Update" may save: a pending default that is not the record's primary, nothing saving. */
export function can_update_primary(state: ModelFormState, record: InstanceRecord | undefined): boolean {
  return Boolean(record) && state.pendingDefault !== "" && state.pendingDefault !== current_primary(record?.models) && state.applyStatus !== "saving";
}
