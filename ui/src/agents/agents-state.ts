// The Agents tab as this run holds it: the runtime's merged list, the agent dialog with its channel
// picker, the delete confirmation and the details, and the actions of their views. The list is
// loaded one load at a time; an answer for an instance no longer open changes nothing on screen.

import { createTessoranAgent, deleteTessoranAgent, loadTessoranAgentsList, loadTessoranRemoteAgentsList } from "../api";
import { app_state, find_card_record } from "../app/app-state";
import { error_text } from "../bridge";
import { EMPTY_PHRASE, key, lead_in, type Phrase } from "../common/phrase";
import { create_store } from "../common/store";
import { t, ui_language } from "../i18n/use-language";
import { instance_records } from "../store";
import { record_agents, record_connection_request, replace_record_agents, update_record_by_card } from "../store/operations";
import type { AgentEntry, InstanceCard, InstanceRecord } from "../store/records";
import { is_remote, remote_part } from "../workspace/open-target";
import { current_generation, is_current_generation, load_queues, set_load_mark } from "../workspace/tab-registry";
import {
  build_agent_save,
  create_form,
  edit_form,
  edit_record_agents,
  edit_runtime_agents,
  empty_agent_form,
  follow_details,
  form_complete,
  identity_text,
  merge_runtime_agent,
  model_for_provider,
  shown_agents,
  with_created_agent,
  without_deleted_agent,
  type AgentForm,
} from "./agent-rules";

export interface AgentsState {
  /** The last merged list from the runtime; null shows the record's agents. */
  runtimeAgents: AgentEntry[] | null;
  syncState: "idle" | "loading" | "error";
  note: Phrase;
  dialogOpen: boolean;
  mode: "create" | "edit";
  editedId: string | null;
  editedName: string | null;
  form: AgentForm;
  dialogState: "idle" | "creating" | "error";
  dialogMessage: Phrase;
  pickerOpen: boolean;
  pickerSelection: string[];
  deleteTarget: string | null;
  deleteState: "idle" | "deleting" | "error";
  deleteMessage: Phrase;
  details: AgentEntry | null;
}

export function start_agents_state(): AgentsState {
  return {
    runtimeAgents: null,
    syncState: "idle",
    note: EMPTY_PHRASE,
    dialogOpen: false,
    mode: "create",
    editedId: null,
    editedName: null,
    form: empty_agent_form(),
    dialogState: "idle",
    dialogMessage: EMPTY_PHRASE,
    pickerOpen: false,
    pickerSelection: [],
    deleteTarget: null,
    deleteState: "idle",
    deleteMessage: EMPTY_PHRASE,
    details: null,
  };
}

export const agents_state = create_store<AgentsState>(start_agents_state());

function open_card(): InstanceCard | null {
  return app_state.get().openInstance;
}

function open_record(): InstanceRecord | undefined {
  const card = open_card();
  return card ? find_card_record(instance_records.get(), card) : undefined;
}

/** The agents the tab shows now. */
export function current_agents(): readonly AgentEntry[] {
  return shown_agents(agents_state.get().runtimeAgents, open_record());
}

/** A change of the runtime list, with the details following it. */
function set_runtime_agents(state: AgentsState, runtimeAgents: AgentEntry[] | null, record: InstanceRecord | undefined): AgentsState {
  return { ...state, runtimeAgents, details: follow_details(state.details, shown_agents(runtimeAgents, record)) };
}

// ---------------------------------------------------------------------------------------------
// The load

/**
 * Loads the runtime's agents of the open instance (or of `card`), after any earlier load. Silent
 * loads leave the note alone until they fail.
 */
export function load_agents({ silent = true, card = open_card() }: { silent?: boolean; card?: InstanceCard | null } = {}): Promise<void> {
  if (!card) return Promise.resolve();
  const generation = current_generation();
  return load_queues.agents
    .run(async () => {
      const record = find_card_record(instance_records.get(), card);
      if (!record) return;
      if (!silent && current_agents().length === 0 && is_current_generation(generation)) {
        agents_state.update((state) => ({ ...state, syncState: "loading", note: [key("app.syncing_agents_from_tessoran")] }));
      }
      try {
        const answer = is_remote(record)
          ? await loadTessoranRemoteAgentsList(record_connection_request(record))
          : await loadTessoranAgentsList();
        const latest = find_card_record(instance_records.get(), card) ?? record;
        const merged = (answer.agents ?? []).map((item) => merge_runtime_agent(item, latest));
        instance_records.update((list) => replace_record_agents(list, card.id, merged));
        if (!is_current_generation(generation)) return;
        set_load_mark("agents");
        agents_state.update((state) => ({
          ...set_runtime_agents(state, merged, latest),
          syncState: "idle",
          note: silent ? EMPTY_PHRASE : [key("app.agents_loaded_from_tessoran")],
        }));
      } catch {
        if (!is_current_generation(generation)) return;
        agents_state.update((state) => ({
          ...set_runtime_agents(state, null, open_record()),
          syncState: "error",
          note: [key("app.failed_to_load_agents_from_tessoran_showing_local_record_data")],
        }));
      }
    })
    .then(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// The dialog

const dialog_reset = {
  pickerOpen: false,
  dialogState: "idle",
  dialogMessage: EMPTY_PHRASE,
  deleteTarget: null,
  deleteState: "idle",
  deleteMessage: EMPTY_PHRASE,
} as const;

/** "Add Agent": a proposed name, the first configured provider and channel, independent. */
export function open_add_agent(now = Date.now()): void {
  const record = open_record();
  if (!record) return;
  const form = create_form(record, now);
  agents_state.update((state) => ({
    ...state,
    ...dialog_reset,
    form,
    pickerSelection: form.linkedChannelProviders,
    mode: "create",
    editedId: null,
    editedName: null,
    details: null,
    dialogOpen: true,
  }));
}

/** A card's status button: the agent in the dialog, for editing. */
export function open_edit_agent(agent: AgentEntry): void {
  const form = edit_form(agent, open_record());
  agents_state.update((state) => ({
    ...state,
    ...dialog_reset,
    form,
    pickerSelection: form.linkedChannelProviders,
    mode: "edit",
    editedId: agent.id,
    editedName: agent.name,
    details: null,
    dialogOpen: true,
  }));
}

export function close_agent_dialog(): void {
  agents_state.update((state) =>
    state.dialogState === "creating" ? state : { ...state, dialogOpen: false, pickerOpen: false, dialogState: "idle", dialogMessage: EMPTY_PHRASE },
  );
}

export function set_form_field<K extends keyof AgentForm>(field: K, value: AgentForm[K]): void {
  agents_state.update((state) => ({ ...state, form: { ...state.form, [field]: value } }));
}

/** Another provider: its model is the current one when offered, else its first offer. */
export function choose_agent_provider(providerId: string): void {
  const record = open_record();
  agents_state.update((state) => {
    const candidates = [state.form.modelId, ...(record?.models?.selectedModelIds ?? [])];
    return { ...state, form: { ...state.form, modelProvider: providerId, modelId: model_for_provider(record, providerId, candidates) } };
  });
}

export function remove_linked_channel(channelId: string): void {
  agents_state.update((state) => ({
    ...state,
    form: { ...state.form, linkedChannelProviders: state.form.linkedChannelProviders.filter((id) => id !== channelId) },
  }));
}

export function open_picker(): void {
  agents_state.update((state) => ({ ...state, pickerOpen: true, pickerSelection: [...state.form.linkedChannelProviders] }));
}

export function close_picker(): void {
  agents_state.update((state) => ({ ...state, pickerOpen: false }));
}

export function toggle_picked_channel(channelId: string): void {
  agents_state.update((state) => ({
    ...state,
    pickerSelection: state.pickerSelection.includes(channelId)
      ? state.pickerSelection.filter((id) => id !== channelId)
      : [...state.pickerSelection, channelId],
  }));
}

export function confirm_picker(): void {
  agents_state.update((state) => ({
    ...state,
    pickerOpen: false,
    form: { ...state.form, linkedChannelProviders: [...state.pickerSelection] },
  }));
}

function identity(role: string, appellation: string, isolated: boolean): string {
  return identity_text(role, appellation, isolated, ui_language.get(), t);
}

/** "Create Agent" or "Save Agent". */
export async function submit_agent(now = Date.now()): Promise<void> {
  const card = open_card();
  const record = open_record();
  const state = agents_state.get();
  if (!card || !record || !form_complete(state.form) || state.dialogState === "creating") return;
  const save = build_agent_save(state.form, record, identity, now);
  if (state.mode === "edit" && state.editedId) {
    const editedId = state.editedId;
    instance_records.update((list) =>
      update_record_by_card(list, card.id, (found) => ({ ...found, agents: edit_record_agents(record_agents(found), editedId, save) })),
    );
    agents_state.update((current) => ({
      ...current,
      runtimeAgents: current.runtimeAgents && edit_runtime_agents(current.runtimeAgents, editedId, save),
      dialogOpen: false,
      pickerOpen: false,
      details: null,
      syncState: "idle",
      note: EMPTY_PHRASE,
    }));
    return;
  }
  const generation = current_generation();
  agents_state.update((current) => ({ ...current, dialogState: "creating", dialogMessage: [key("app.creating_agent")] }));
  try {
    await createTessoranAgent({ ...save.request, ...remote_part(record) });
  } catch (error) {
    if (!is_current_generation(generation)) return;
    agents_state.update((current) => ({
      ...current,
      dialogState: "error",
      dialogMessage: lead_in("app.failed_to_create_tessoran_agent", error_text(error)),
    }));
    return;
  }
  instance_records.update((list) =>
    update_record_by_card(list, card.id, (found) => ({ ...found, agents: with_created_agent(record_agents(found), save.entry) })),
  );
  if (!is_current_generation(generation)) return;
  agents_state.update((current) => ({
    ...current,
    dialogState: "idle",
    dialogMessage: [key("app.agent_created_and_synced_from_tessoran")],
    pickerOpen: false,
    dialogOpen: false,
    mode: "create",
    syncState: "idle",
    note: EMPTY_PHRASE,
  }));
  await load_agents({ silent: false, card });
  if (!is_current_generation(generation)) return;
  agents_state.update((current) => ({
    ...current,
    details: follow_details(save.entry, shown_agents(current.runtimeAgents, open_record())),
  }));
}

// ---------------------------------------------------------------------------------------------
// Delete and details

/** The edit dialog's "Delete Agent": the name it opened with, else the form's. */
export function ask_delete_agent(): void {
  agents_state.update((state) =>
    state.dialogState === "creating"
      ? state
      : { ...state, deleteTarget: state.editedName ?? state.form.agentName.trim(), deleteState: "idle", deleteMessage: EMPTY_PHRASE },
  );
}

export function cancel_delete_agent(): void {
  agents_state.update((state) => (state.deleteState === "deleting" ? state : { ...state, deleteTarget: null, deleteState: "idle", deleteMessage: EMPTY_PHRASE }));
}

export async function confirm_delete_agent(): Promise<void> {
  const card = open_card();
  const record = open_record();
  const { deleteTarget: target, editedId, deleteState } = agents_state.get();
  if (!card || !record || target === null || deleteState === "deleting") return;
  const generation = current_generation();
  agents_state.update((state) => ({ ...state, deleteState: "deleting", deleteMessage: EMPTY_PHRASE }));
  try {
    await deleteTessoranAgent({ agentId: target, ...remote_part(record) });
  } catch (error) {
    if (!is_current_generation(generation)) return;
    agents_state.update((state) => ({ ...state, deleteState: "error", deleteMessage: lead_in("app.failed_to_delete_tessoran_agent", error_text(error)) }));
    return;
  }
  instance_records.update((list) =>
    update_record_by_card(list, card.id, (found) => ({ ...found, agents: without_deleted_agent(record_agents(found), editedId, target) })),
  );
  if (!is_current_generation(generation)) return;
  agents_state.update((state) => {
    const runtimeAgents = state.runtimeAgents && without_deleted_agent(state.runtimeAgents, editedId, target);
    return {
      ...set_runtime_agents(state, runtimeAgents, open_record()),
      ...dialog_reset,
      dialogOpen: false,
      mode: "create",
      editedId: null,
      editedName: null,
    };
  });
  await load_agents({ silent: false, card });
}

export function show_agent_details(agent: AgentEntry): void {
  agents_state.update((state) => ({ ...state, details: agent }));
}

export function close_agent_details(): void {
  agents_state.update((state) => ({ ...state, details: null }));
}

/** A change of the open instance: everything back to its start. */
export function reset_agents(): void {
  agents_state.update(() => start_agents_state());
}
