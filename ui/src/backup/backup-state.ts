// The Backup tab's state and what its buttons do: the listing of the instance's archives (on this
// machine, and for a cloud server also on the host), backing up chosen components, restoring
// chosen components of an archive and deleting an archive.

import {
  BACKUP_COMPONENTS,
  createTessoranBackup,
  deleteTessoranBackup,
  inspectTessoranBackup,
  listTessoranBackups,
  restoreTessoranBackup,
  type BackupComponent,
  type BackupScopeRequest,
  type DeleteTessoranBackupRequest,
  type InspectTessoranBackupRequest,
  type ListTessoranBackupsRequest,
  type ListTessoranBackupsResponse,
  type CreateTessoranBackupRequest,
  type RestoreTessoranBackupRequest,
  type TessoranBackupItem,
} from "../api";
import { error_text } from "../bridge";
import { create_store } from "../common/store";
import { paint_frames } from "../common/paint-frames";
import type { Shown } from "../common/shown-message";
import { record_connection_request } from "../store/operations";
import type { InstanceRecord } from "../store/records";
import { refresh_dashboard, refresh_system_health } from "../workspace/dashboard-state";
import { is_remote, open_target } from "../workspace/open-target";
import { is_current_generation, set_load_mark, type OpenTarget } from "../workspace/tab-registry";
import { ordered_components } from "./backup-display";

export type BackupSource = "local" | "remote";

/** One archive as the tab lists it: where it lies is part of it. */
export interface ListedBackup extends TessoranBackupItem {
  source: BackupSource;
}

export interface ComponentDialog {
  mode: "create" | "restore";
  archive: ListedBackup | null;
  loading: boolean;
  available: BackupComponent[];
  selected: BackupComponent[];
  message: Shown | null;
}

export interface RestoreConfirm {
  archive: ListedBackup;
  components: BackupComponent[];
}

export interface ProgressDialog {
  operation: "backup" | "restore";
  state: "running" | "success" | "error";
  message: Shown;
}

export interface BackupState {
  backups: ListedBackup[];
  localDir: string;
  remoteDir: string;
  listState: "idle" | "loading" | "error";
  listMessage: Shown | null;
  refreshing: boolean;
  operation: "idle" | "running" | "success" | "error";
  operationMessage: Shown | null;
  restoringKey: string | null;
  deletingKey: string | null;
  deleteCandidate: ListedBackup | null;
  componentDialog: ComponentDialog | null;
  restoreConfirm: RestoreConfirm | null;
  progress: ProgressDialog | null;
}

export const LIST_FAILED_KEY = "app.failed_to_load_backup_list";
export const CREATE_FAILED_KEY = "app.failed_to_create_backup";
export const RESTORE_FAILED_KEY = "app.failed_to_restore_backup";
export const DELETE_FAILED_KEY = "app.failed_to_delete_backup";
export const NOTHING_SELECTED_KEY = "app.no_backup_content_selected";

export function initial_backup_state(): BackupState {
  return {
    backups: [],
    localDir: "",
    remoteDir: "",
    listState: "idle",
    listMessage: null,
    refreshing: false,
    operation: "idle",
    operationMessage: null,
    restoringKey: null,
    deletingKey: null,
    deleteCandidate: null,
    componentDialog: null,
    restoreConfirm: null,
    progress: null,
  };
}

export const backup_state = create_store<BackupState>(initial_backup_state());

function patch(change: Partial<BackupState> | ((state: BackupState) => Partial<BackupState>)): void {
  backup_state.update((state) => ({ ...state, ...(typeof change === "function" ? change(state) : change) }));
}

/** What the long calls wait for before they start; tests put their own. */
export const backup_deps = { paint: paint_frames };

export function backup_key(item: Pick<ListedBackup, "source" | "fileName">): string {
  return `${item.source}:${item.fileName}`;
}

/** Create, restore and delete exclude one another: while one runs, the buttons of all three are off. */
export function backup_busy(state: BackupState): boolean {
  return state.operation === "running" || state.restoringKey !== null || state.deletingKey !== null;
}

const failure = (key: string, error: unknown): Shown => ({ key, detail: error_text(error).trim() });
const outcome = (answer: { message?: string | null } | null | undefined, fallbackKey: string): Shown => {
  const text = typeof answer?.message === "string" ? answer.message.trim() : "";
  return text ? { key: "", detail: text } : { key: fallbackKey, detail: "" };
};

// ---- requests ----------------------------------------------------------------------------------

/** The record's folder on this machine; none when its id is blank. */
export function backup_scope(record: InstanceRecord): BackupScopeRequest | undefined {
  const id = typeof record.id === "string" ? record.id.trim() : "";
  return id ? { instanceId: id } : undefined;
}

const scope_part = (record: InstanceRecord) => {
  const scope = backup_scope(record);
  return scope ? { backupScope: scope } : {};
};
const remote_of = (record: InstanceRecord) => (is_remote(record) ? { remote: record_connection_request(record) } : {});
/** The host is addressed only for an archive that lies there. */
const remote_for_archive = (record: InstanceRecord, archive: ListedBackup) =>
  archive.source === "remote" ? remote_of(record) : {};

/** A cloud server lists the host's folder and its folder here; this machine only its own folder. */
export function list_requests(record: InstanceRecord): { source: BackupSource; request: ListTessoranBackupsRequest }[] {
  const local = { source: "local" as const, request: scope_part(record) };
  return is_remote(record) ? [{ source: "remote", request: remote_of(record) }, local] : [local];
}

export function create_request(record: InstanceRecord, components: BackupComponent[]): CreateTessoranBackupRequest {
  return { ...remote_of(record), ...scope_part(record), components };
}

export function inspect_request(record: InstanceRecord, archive: ListedBackup): InspectTessoranBackupRequest {
  return { fileName: archive.fileName, ...remote_for_archive(record, archive), ...scope_part(record), archiveSource: archive.source };
}

/** The restore script runs on the instance's own target whatever the archive's source. */
export function restore_request(
  record: InstanceRecord,
  archive: ListedBackup,
  components: BackupComponent[],
): RestoreTessoranBackupRequest {
  return { fileName: archive.fileName, ...remote_of(record), ...scope_part(record), archiveSource: archive.source, components };
}

export function delete_request(record: InstanceRecord, archive: ListedBackup): DeleteTessoranBackupRequest {
  return { fileName: archive.fileName, ...remote_for_archive(record, archive), ...scope_part(record) };
}

// ---- listing -----------------------------------------------------------------------------------

function tagged(answer: ListTessoranBackupsResponse | null | undefined, source: BackupSource): ListedBackup[] {
  const backups = Array.isArray(answer?.backups) ? answer.backups : [];
  return backups.map((item) => ({ ...item, source }));
}

/** Newest first, then by name, then by source ("local" before "remote"). */
export function merge_backups(lists: readonly ListedBackup[][]): ListedBackup[] {
  const time = (item: ListedBackup) => (typeof item.createdAtMs === "number" && Number.isFinite(item.createdAtMs) ? item.createdAtMs : 0);
  return lists.flat().sort(
    (a, b) =>
      time(b) - time(a) || String(a.fileName).localeCompare(String(b.fileName)) || a.source.localeCompare(b.source),
  );
}

const dir_of = (answer: ListTessoranBackupsResponse | null | undefined) =>
  typeof answer?.backupDir === "string" ? answer.backupDir.trim() : "";

let listingsRunning = 0;

/**
 * Lists the open instance's archives. Silent keeps the old view while it runs; otherwise an empty
 * list shows that it loads. A failure keeps the old list and shows why; an answer for an instance
 * that is no longer open changes nothing.
 */
export async function list_backups({ silent = true }: { silent?: boolean } = {}, target: OpenTarget | null = open_target()): Promise<void> {
  const record = target?.record;
  if (!target || !record) return;
  const counts = () => is_current_generation(target.generation);
  listingsRunning += 1;
  patch((state) => ({
    refreshing: true,
    ...(!silent && state.backups.length === 0 ? { listState: "loading" as const, listMessage: null } : {}),
  }));
  try {
    const requests = list_requests(record);
    const answers = await Promise.all(requests.map(({ request }) => listTessoranBackups(request)));
    if (!counts()) return;
    const local = answers[requests.findIndex((entry) => entry.source === "local")];
    const remoteIndex = requests.findIndex((entry) => entry.source === "remote");
    const remote = remoteIndex >= 0 ? answers[remoteIndex] : undefined;
    const backups =
      remoteIndex >= 0 ? merge_backups([tagged(remote, "remote"), tagged(local, "local")]) : tagged(local, "local");
    set_load_mark("backup");
    patch({ backups, localDir: dir_of(local), remoteDir: dir_of(remote), listState: "idle", listMessage: null });
  } catch (error) {
    if (!counts()) return;
    patch({ listState: "error", listMessage: failure(LIST_FAILED_KEY, error) });
  } finally {
    if (counts()) {
      listingsRunning -= 1;
      if (listingsRunning === 0) patch({ refreshing: false });
    }
  }
}

// ---- the component dialog ----------------------------------------------------------------------

/** "Backup now": every component offered and chosen. */
export function open_backup_dialog(): void {
  if (backup_busy(backup_state.get())) return;
  const all = [...BACKUP_COMPONENTS];
  patch({ componentDialog: { mode: "create", archive: null, loading: false, available: all, selected: all, message: null } });
}

/** "Restore" on a row: the dialog offers what the archive's manifest names. */
export async function open_restore_dialog(archive: ListedBackup, target: OpenTarget | null = open_target()): Promise<void> {
  const record = target?.record;
  if (!target || !record || backup_busy(backup_state.get())) return;
  patch({ componentDialog: { mode: "restore", archive, loading: true, available: [], selected: [], message: null } });
  const still_open = () =>
    is_current_generation(target.generation) && backup_state.get().componentDialog?.archive === archive;
  try {
    const answer = await inspectTessoranBackup(inspect_request(record, archive));
    if (!still_open()) return;
    const available = ordered_components(answer?.availableComponents);
    patch((state) => ({ componentDialog: state.componentDialog && { ...state.componentDialog, loading: false, available, selected: available } }));
  } catch (error) {
    if (!still_open()) return;
    const message = failure("", error);
    patch((state) => ({ componentDialog: state.componentDialog && { ...state.componentDialog, loading: false, message } }));
  }
}

/** Ticks or unticks one component; the selection stays in the fixed order. */
export function toggle_component(component: BackupComponent): void {
  patch((state) => {
    const dialog = state.componentDialog;
    if (!dialog || !dialog.available.includes(component)) return {};
    const chosen = new Set(dialog.selected);
    if (chosen.has(component)) chosen.delete(component);
    else chosen.add(component);
    return { componentDialog: { ...dialog, selected: ordered_components([...chosen]) } };
  });
}

/** "All data": every available component, or none. */
export function toggle_all_components(): void {
  patch((state) => {
    const dialog = state.componentDialog;
    if (!dialog) return {};
    const all = dialog.available.length > 0 && dialog.available.every((component) => dialog.selected.includes(component));
    return { componentDialog: { ...dialog, selected: all ? [] : [...dialog.available] } };
  });
}

export function close_component_dialog(): void {
  patch({ componentDialog: null });
}

/** "Backup" or "Restore" in the dialog. */
export function submit_component_dialog(): void {
  const dialog = backup_state.get().componentDialog;
  if (!dialog || dialog.loading) return;
  if (dialog.selected.length === 0) {
    patch({ componentDialog: { ...dialog, message: { key: NOTHING_SELECTED_KEY, detail: "" } } });
    return;
  }
  patch({ componentDialog: null });
  if (dialog.mode === "create") void create_backup(dialog.selected);
  else if (dialog.archive) patch({ restoreConfirm: { archive: dialog.archive, components: dialog.selected } });
}

// ---- create, restore, delete -------------------------------------------------------------------

export async function create_backup(components: BackupComponent[], target: OpenTarget | null = open_target()): Promise<void> {
  const record = target?.record;
  if (!target || !record || backup_busy(backup_state.get())) return;
  const counts = () => is_current_generation(target.generation);
  const running: Shown = { key: "app.backup_in_progress", detail: "" };
  patch({ operation: "running", operationMessage: null, progress: { operation: "backup", state: "running", message: running } });
  await backup_deps.paint();
  try {
    const answer = await createTessoranBackup(create_request(record, ordered_components(components)));
    if (!counts()) return;
    const message = outcome(answer, "app.backup_completed_successfully");
    patch({ operation: "success", operationMessage: message, progress: { operation: "backup", state: "success", message } });
    void list_backups({ silent: true }, target);
  } catch (error) {
    if (!counts()) return;
    const message = failure(CREATE_FAILED_KEY, error);
    patch({ operation: "error", operationMessage: message, progress: { operation: "backup", state: "error", message } });
  }
}

export function cancel_restore(): void {
  patch({ restoreConfirm: null });
}

/** "Confirm" of the restore question. The operation state is the backup's and stays. */
export async function confirm_restore(target: OpenTarget | null = open_target()): Promise<void> {
  const confirm = backup_state.get().restoreConfirm;
  const record = target?.record;
  if (!confirm || !target || !record || backup_busy(backup_state.get())) return;
  const counts = () => is_current_generation(target.generation);
  const { archive, components } = confirm;
  patch({
    restoringKey: backup_key(archive),
    operationMessage: null,
    restoreConfirm: null,
    progress: { operation: "restore", state: "running", message: { key: "app.restoring", detail: "" } },
  });
  await backup_deps.paint();
  try {
    const answer = await restoreTessoranBackup(restore_request(record, archive, ordered_components(components)));
    if (!counts()) return;
    const message = outcome(answer, "app.restore_completed");
    patch({ restoringKey: null, operationMessage: message, progress: { operation: "restore", state: "success", message } });
    void list_backups({ silent: true }, target);
    // The runtime's configuration and data changed under the dashboard.
    void refresh_dashboard({ silent: true });
    void refresh_system_health({ silent: true });
  } catch (error) {
    if (!counts()) return;
    const message = failure(RESTORE_FAILED_KEY, error);
    patch({ restoringKey: null, operationMessage: message, progress: { operation: "restore", state: "error", message } });
  }
}

/** The progress dialog's "Confirm", offered once the work has ended. */
export function close_progress_dialog(): void {
  const progress = backup_state.get().progress;
  if (!progress || progress.state === "running") return;
  patch((state) => ({ progress: null, operation: state.operation === "running" ? state.operation : "idle" }));
}

export function ask_delete_backup(archive: ListedBackup): void {
  if (backup_busy(backup_state.get())) return;
  patch({ deleteCandidate: archive });
}

export function cancel_delete_backup(): void {
  patch({ deleteCandidate: null });
}

export async function confirm_delete_backup(target: OpenTarget | null = open_target()): Promise<void> {
  const archive = backup_state.get().deleteCandidate;
  const record = target?.record;
  if (!archive || !target || !record || backup_busy(backup_state.get())) return;
  const counts = () => is_current_generation(target.generation);
  patch({ deleteCandidate: null, deletingKey: backup_key(archive), operationMessage: null });
  try {
    const answer = await deleteTessoranBackup(delete_request(record, archive));
    if (!counts()) return;
    patch({ deletingKey: null, operationMessage: outcome(answer, "app.backup_deleted_successfully") });
    void list_backups({ silent: true }, target);
  } catch (error) {
    if (!counts()) return;
    patch({ deletingKey: null, operationMessage: failure(DELETE_FAILED_KEY, error) });
  }
}

/** Back to the start when another instance is opened; answers of the old one are dropped. */
export function reset_backup_state(): void {
  listingsRunning = 0;
  backup_state.update(() => initial_backup_state());
}
