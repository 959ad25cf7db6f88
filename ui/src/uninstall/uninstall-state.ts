// The Uninstall tab: removing the runtime from the open instance's target, a timed estimate of the
// progress while the script runs, the record marked uninstalled, and the question whether to keep
// the record for a later reinstall.

import { uninstallTessoranLocal, uninstallTessoranRemote, type CommandOutputResponse } from "../api";
import { app_state } from "../app/app-state";
import { error_text } from "../bridge";
import { paint_frames } from "../common/paint-frames";
import type { Shown } from "../common/shown-message";
import { create_store } from "../common/store";
import { instance_records } from "../store";
import { delete_instance_record, mark_record_uninstalled, record_connection_request } from "../store/operations";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { is_remote, open_target } from "../workspace/open-target";
import { is_current_generation } from "../workspace/tab-registry";

export type UninstallWord = "idle" | "running" | "success" | "error";

export interface UninstallProgress {
  state: "running" | "success" | "error";
  /** 0 to 100. */
  progress: number;
  message: Shown;
}

export interface UninstallState {
  state: UninstallWord;
  message: Shown | null;
  confirmOpen: boolean;
  progress: UninstallProgress | null;
  /** The record awaiting the keep-or-delete question, as it was when the uninstall started. */
  question: InstanceRecord | null;
}

export const NO_RECORD_KEY = "app.failed_to_locate_current_instance_record";
export const UNINSTALL_FAILED_KEY = "app.failed_to_uninstall_tessoran";

/** The estimate: where it starts, how often and by how much it grows, and where it waits. */
export const PROGRESS_START = 5;
export const PROGRESS_STEP = 6;
export const PROGRESS_EVERY_MS = 450;
export const PROGRESS_CAP = 92;

export function initial_uninstall_state(): UninstallState {
  return { state: "idle", message: null, confirmOpen: false, progress: null, question: null };
}

export const uninstall_state = create_store<UninstallState>(initial_uninstall_state());

function patch(change: Partial<UninstallState> | ((state: UninstallState) => Partial<UninstallState>)): void {
  uninstall_state.update((state) => ({ ...state, ...(typeof change === "function" ? change(state) : change) }));
}

/** What the uninstall waits for before it calls; tests put their own. */
export const uninstall_deps = { paint: paint_frames };

/** The next step of the estimate: never past the cap, which only the real answer passes. */
export function next_progress(progress: number): number {
  return Math.min(PROGRESS_CAP, progress + PROGRESS_STEP);
}

/** What the warning, the confirmation and the question name: the instance, where it runs and its host. */
export function uninstall_target(record: InstanceRecord | undefined, card: InstanceCard | null | undefined) {
  return {
    name: record?.brox?.name?.trim() || card?.title?.trim() || "N/A",
    type: is_remote(record) ? "app.remote_cloud_server" : "app.local_machine",
    host: record?.connection?.host?.trim() || card?.ip?.trim() || "N/A",
  };
}

// The estimate's timer of the running uninstall; each run stops its own on every end.
let timer: ReturnType<typeof setInterval> | null = null;

/** "Uninstall Tessoran" on the page. */
export function ask_uninstall(): void {
  if (uninstall_state.get().state === "running") return;
  if (!open_target()?.record) {
    patch({ state: "error", message: { key: NO_RECORD_KEY, detail: "" } });
    return;
  }
  patch({ confirmOpen: true });
}

export function cancel_uninstall(): void {
  patch({ confirmOpen: false });
}

function call_uninstall(record: InstanceRecord): Promise<CommandOutputResponse> {
  // A cloud server is uninstalled by the Linux script; this machine by its own.
  if (is_remote(record)) return uninstallTessoranRemote({ ...record_connection_request(record), targetOs: "linux" });
  return uninstallTessoranLocal();
}

/** "Uninstall Tessoran" in the confirmation: runs the uninstall to its answer. */
export async function confirm_uninstall(): Promise<void> {
  if (uninstall_state.get().state === "running") return;
  const target = open_target();
  const record = target?.record;
  if (!target || !record) {
    patch({ confirmOpen: false, state: "error", message: { key: NO_RECORD_KEY, detail: "" } });
    return;
  }
  const counts = () => is_current_generation(target.generation);
  patch({
    confirmOpen: false,
    state: "running",
    message: null,
    progress: { state: "running", progress: PROGRESS_START, message: { key: "app.uninstalling_tessoran", detail: "" } },
  });
  const interval = setInterval(() => {
    patch((state) =>
      state.progress?.state === "running"
        ? { progress: { ...state.progress, progress: next_progress(state.progress.progress) } }
        : {},
    );
  }, PROGRESS_EVERY_MS);
  timer = interval;
  const stop_timer = () => {
    clearInterval(interval);
    if (timer === interval) timer = null;
  };
  try {
    await uninstall_deps.paint();
    const answer = await call_uninstall(record);
    stop_timer();
    // The runtime is gone whatever the view shows now: the record says so.
    instance_records.update((list) => mark_record_uninstalled(list, record.id));
    if (!counts()) return;
    const text = typeof answer?.message === "string" ? answer.message.trim() : "";
    patch({
      state: "success",
      message: text ? { key: "", detail: text } : { key: "app.tessoran_uninstalled_successfully", detail: "" },
      progress: { state: "success", progress: 100, message: text ? { key: "", detail: text } : { key: "app.uninstall_completed", detail: "" } },
      question: record,
    });
  } catch (error) {
    stop_timer();
    if (!counts()) return;
    const message: Shown = { key: UNINSTALL_FAILED_KEY, detail: error_text(error).trim() };
    patch({ state: "error", message, progress: { state: "error", progress: 100, message } });
  }
}

/** The progress dialog's "Confirm", offered once the uninstall has answered. */
export function close_uninstall_progress(): void {
  const { progress, question } = uninstall_state.get();
  if (!progress || progress.state === "running") return;
  if (progress.state === "success" && question) patch({ progress: null });
  else patch({ progress: null, state: "idle" });
}

/** The workspace closes after the question: the instance list shows the record as uninstalled, or not at all. */
function leave_workspace(): void {
  patch({ question: null, progress: null, state: "idle" });
  app_state.update((state) => ({
    ...state,
    view: "instances",
    workspaceTab: "dashboard",
    ...(state.openInstance ? { openInstance: null, openGeneration: state.openGeneration + 1 } : {}),
  }));
}

export function keep_uninstalled_record(): void {
  if (!uninstall_state.get().question) return;
  leave_workspace();
}

/** Removes the record and its card; the store drops the record's secrets with it. */
export function delete_uninstalled_record(): void {
  const record = uninstall_state.get().question;
  if (!record) return;
  instance_records.update((list) => delete_instance_record(list, { recordId: record.id }));
  leave_workspace();
}

export function reset_uninstall_state(): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  uninstall_state.update(() => initial_uninstall_state());
}
