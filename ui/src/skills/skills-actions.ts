// What the Skills tab and the wizard's Skills step do: the status load, install and remove, and
// the registry-token dialog. The list's state is the shared step state's; each operation is given
// the context it works in (the workspace's open instance or the wizard's target).

import {
  applyTessoranSkill,
  loadMossketTokenStatus,
  loadTessoranRemoteSkillsStatus,
  loadTessoranSkillsStatus,
  saveMossketToken,
  type RemoteTessoranConnectionRequest,
  type SkillsStatusResponse,
} from "../api";
import { error_text } from "../bridge";
import { SkillCatalog } from "../catalog/skills";
import { draw_phrase, key, lead_in, type Phrase } from "../common/phrase";
import { create_store, type Store } from "../common/store";
import { TimedOut, with_timeout } from "../common/with-timeout";
import { t } from "../i18n/use-language";
import { start_token_dialog, type SkillsState, type TokenDialog } from "../steps";
import { instance_records } from "../store";
import { update_record_by_card } from "../store/operations";
import type { InstanceRecord, InstanceSkills, StatusWord } from "../store/records";
import type { SerialQueue } from "../workspace/tab-registry";
import { find_skill, needs_dependencies, skill_identity, skills_from_statuses } from "./skill-list";

export const ENABLING_AFTER_MS = 1_400;
export const TOKEN_STATUS_TIMEOUT_MS = 12_000;
export const TOKEN_SAVE_TIMEOUT_MS = 20_000;
export const TIMED_OUT_KEY = "app.dashboard_request_timed_out";

export interface SkillsContext {
  form: Store<SkillsState>;
  /** The target of every call: absent for this machine. */
  target(): RemoteTessoranConnectionRequest | undefined;
  /** The open record in the workspace; absent in the wizard. */
  openRecord(): InstanceRecord | undefined;
  /** Whether a load may run now (an instance open, or the wizard shown). */
  ready(): boolean;
  /** A check, taken when an operation starts, that its answer still belongs to the list shown. */
  stamp(): () => boolean;
  /** The frame's freshness mark of the skills (the workspace's). */
  markLoaded(): void;
  queue: SerialQueue;
}

const draw = (phrase: Phrase) => draw_phrase(phrase, t);

function update_record_skills(cardId: string | undefined, change: (skills: InstanceSkills) => InstanceSkills): void {
  if (!cardId) return;
  instance_records.update((list) =>
    update_record_by_card(list, cardId, (record) => ({ ...record, skills: change({ ...(record.skills ?? {}) }) })),
  );
}

function status_request(context: SkillsContext): Promise<SkillsStatusResponse> {
  const request = { skills: SkillCatalog.map((skill) => skill_identity(skill)), includeAllRuntimeSkills: true };
  const remote = context.target();
  return remote ? loadTessoranRemoteSkillsStatus({ ...remote, ...request }) : loadTessoranSkillsStatus(request);
}

/**
 * Asks the runtime for every skill's status and replaces the list's statuses, installed list,
 * messages, installers and runtime-only skills. Loads run one after the other. A silent load
 * shows nothing while it runs and no note when done; a failed load keeps the list as it was.
 */
export async function load_skills(context: SkillsContext, { silent = true }: { silent?: boolean } = {}): Promise<void> {
  await context.queue.run(async () => {
    if (!context.ready()) return;
    const current = context.stamp();
    const cardId = context.openRecord()?.card?.id;
    const { form } = context;
    if (!silent && form.get().installedSkillIds.length === 0) {
      form.update((state) => ({ ...state, syncState: "loading", note: draw([key("app.syncing_skills_status_from_tessoran")]) }));
    }
    try {
      const answer = await status_request(context);
      if (!current()) return;
      const found = skills_from_statuses(Array.isArray(answer?.statuses) ? answer.statuses : []);
      form.update((state) => ({
        ...state,
        ...found,
        syncState: "idle",
        note: silent ? "" : draw([key("app.skills_status_synced_from_tessoran")]),
      }));
      context.markLoaded();
      const category = form.get().selectedCategory;
      update_record_skills(cardId, (skills) => ({
        ...skills,
        selectedCategory: category,
        installedSkillIds: [...found.installedSkillIds],
        statusBySkillId: found.statusBySkillId as Record<string, StatusWord>,
        mossketRuntimeSkills: found.runtimeSkills.map((skill) => ({ ...skill })),
      }));
    } catch (error) {
      if (!current()) return;
      form.update((state) => ({
        ...state,
        syncState: "error",
        note: draw(lead_in("app.failed_to_load_skills_status_from_tessoran", error_text(error))).trim(),
      }));
    }
  });
}

/** The card's button: installs a skill that is not installed, removes one that is; one at a time. */
export async function apply_skill(context: SkillsContext, skillId: string): Promise<void> {
  const { form } = context;
  const start = form.get();
  if (start.busySkillId !== null) return;
  const action = start.installedSkillIds.includes(skillId) ? "remove" : "install";
  const entry = find_skill(skillId, start.runtimeSkills);
  if (!entry) return;
  const cardId = context.openRecord()?.card?.id;
  const remote = context.target();
  const installId = start.installIds[skillId];
  // The record that was open takes the answer; the list only while it still shows that instance.
  const current = context.stamp();
  const progress = draw([
    key(
      action === "remove"
        ? "app.removing"
        : needs_dependencies(installId, start.messages[skillId])
          ? "app.installing_dependencies"
          : "app.installing_skill",
    ),
  ]);
  const set_skill = (status: string, message: string) =>
    form.update((state) => ({
      ...state,
      statusBySkillId: { ...state.statusBySkillId, [skillId]: status },
      messages: { ...state.messages, [skillId]: message },
    }));

  form.update((state) => ({ ...state, busySkillId: skillId, syncState: "idle", note: "" }));
  set_skill("pending", progress);
  const enabling =
    action === "install"
      ? setTimeout(() => {
          if (form.get().messages[skillId] === progress) set_skill("pending", draw([key("app.enabling_skill")]));
        }, ENABLING_AFTER_MS)
      : undefined;
  try {
    const answer = await applyTessoranSkill({
      ...skill_identity(entry),
      action,
      ...(installId ? { installId } : {}),
      ...(remote ? { remote } : {}),
    });
    const recommended = answer.recommendedInstallId?.trim();
    const change = (ids: readonly string[]) =>
      answer.installed ? (ids.includes(skillId) ? [...ids] : [...ids, skillId]) : ids.filter((id) => id !== skillId);
    if (current()) {
      form.update((state) => ({
        ...state,
        installedSkillIds: change(state.installedSkillIds),
        statusBySkillId: { ...state.statusBySkillId, [skillId]: answer.status },
        messages: { ...state.messages, [skillId]: answer.message },
        installIds: recommended ? { ...state.installIds, [skillId]: recommended } : state.installIds,
      }));
    }
    const category = current() ? form.get().selectedCategory : start.selectedCategory;
    update_record_skills(cardId, (skills) => ({
      ...skills,
      selectedCategory: category,
      installedSkillIds: change(skills.installedSkillIds ?? []),
      statusBySkillId: { ...(skills.statusBySkillId ?? {}), [skillId]: answer.status },
    }));
  } catch (error) {
    if (current()) set_skill("error", draw(lead_in("app.failed_to_update_skill", error_text(error))).trim());
    const category = current() ? form.get().selectedCategory : start.selectedCategory;
    update_record_skills(cardId, (skills) => ({
      ...skills,
      selectedCategory: category,
      statusBySkillId: { ...(skills.statusBySkillId ?? {}), [skillId]: "error" },
    }));
  } finally {
    clearTimeout(enabling);
    if (current()) form.update((state) => (state.busySkillId === skillId ? { ...state, busySkillId: null } : state));
  }
}

// ---------------------------------------------------------------------------------------------
// The registry-token dialog

/**
 * A token save runs until the backend answers, also after the dialog stopped waiting: installing
 * the registry CLI may take minutes, and a second save must not start beside it.
 */
export const token_save_running: Store<boolean> = create_store(false);

function failure_text(error: unknown): string {
  return error instanceof TimedOut ? t(error.message) : error_text(error);
}

function set_dialog(context: SkillsContext, change: (dialog: TokenDialog) => TokenDialog) {
  context.form.update((state) => ({ ...state, tokenDialog: change(state.tokenDialog) }));
}

/** "Configure Mossket Token": opens the dialog and asks for the token status of the open instance. */
export async function open_token_dialog(context: SkillsContext): Promise<void> {
  if (!context.openRecord()) return;
  const current = context.stamp();
  set_dialog(context, () => ({ ...start_token_dialog(), open: true, state: "loading" }));
  const remote = context.target();
  try {
    const answer = await with_timeout(loadMossketTokenStatus(remote ? { remote } : {}), TOKEN_STATUS_TIMEOUT_MS, TIMED_OUT_KEY);
    if (!current()) return;
    set_dialog(context, (dialog) =>
      dialog.open && dialog.state === "loading" ? { ...dialog, status: answer, state: "idle", message: answer.message ?? "" } : dialog,
    );
  } catch (error) {
    if (!current()) return;
    set_dialog(context, (dialog) =>
      dialog.open && dialog.state === "loading" ? { ...dialog, state: "error", message: failure_text(error) } : dialog,
    );
  }
}

/** "×" or "Close": closes and forgets everything, unless a save is running. */
export function close_token_dialog(context: SkillsContext): void {
  if (context.form.get().tokenDialog.state === "saving") return;
  set_dialog(context, () => start_token_dialog());
}

/** "Continue using current configuration". */
export function keep_token(context: SkillsContext): void {
  context.form.update((state) => ({
    ...state,
    tokenDialog: start_token_dialog(),
    syncState: "idle",
    note: draw([key("app.continuing_to_use_the_previously_configured_mossket_token")]),
  }));
}

export function set_token_input(context: SkillsContext, input: string): void {
  set_dialog(context, (dialog) => ({ ...dialog, input }));
}

/** Whether "Save configuration"/"Update" may be pressed. */
export function can_save_token(dialog: TokenDialog, running: boolean): boolean {
  return !running && dialog.state === "idle" && dialog.input.trim() !== "";
}

/** Hands the token to the registry CLI of the open instance (installing the CLI when missing). */
export async function save_token(context: SkillsContext): Promise<void> {
  const dialog = context.form.get().tokenDialog;
  if (!can_save_token(dialog, token_save_running.get())) return;
  const token = dialog.input.trim();
  const remote = context.target();
  set_dialog(context, (current) => ({ ...current, state: "saving", message: draw([key("app.installing_mossket_cli_if_needed_and_saving_token")]) }));
  token_save_running.update(() => true);
  const call = saveMossketToken({ token, ...(remote ? { remote } : {}) });
  void call.then(
    () => token_save_running.update(() => false),
    () => token_save_running.update(() => false),
  );
  try {
    const answer = await with_timeout(call, TOKEN_SAVE_TIMEOUT_MS, TIMED_OUT_KEY);
    context.form.update((state) => ({
      ...state,
      tokenDialog: state.tokenDialog.state === "saving" ? start_token_dialog() : state.tokenDialog,
      syncState: "idle",
      note: answer.message,
    }));
  } catch (error) {
    set_dialog(context, (current) => (current.state === "saving" ? { ...current, state: "error", message: failure_text(error) } : current));
  }
}
