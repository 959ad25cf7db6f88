// The runtime upgrade of the open instance. The upgrade can outlast the dialog's ten minutes of
// waiting: the instance then stays marked as upgrading until the backend's real answer arrives,
// and that answer refreshes the dashboard of whichever instance is open then.

import { upgradeTessoranRuntime } from "../api";
import { error_text } from "../bridge";
import { create_store } from "../common/store";
import { TimedOut, with_timeout } from "../common/with-timeout";
import { record_connection_request } from "../store/operations";
import { TIMED_OUT_KEY, dashboard_state, refresh_dashboard } from "./dashboard-state";
import { is_remote, open_target } from "./open-target";
import { register_tab_module } from "./tab-registry";
import { select_tab } from "./workspace-controller";

export const UPGRADE_TIMEOUT_MS = 600_000;
export const UPGRADE_FINISHED_KEY = "app.upgrade_finished";
export const UPGRADE_FAILED_KEY = "app.upgrade_failed";

export type UpgradePhase = "confirm" | "running" | "done" | "error";

export interface UpgradeDialogState {
  phase: UpgradePhase;
  targetVersion: string;
  /** A message key or the backend's text, shown as it is. */
  message?: string;
  /** Which run the dialog shows, so a late answer finds its own dialog only. */
  run?: number;
}

export const upgrade_dialog = create_store<UpgradeDialogState | null>(null);

/** Record ids whose upgrade has not answered yet, also after the dialog stopped waiting. */
export const upgrades_running = create_store<ReadonlySet<string>>(new Set());

let runs = 0;

function set_running(recordId: string, running: boolean) {
  upgrades_running.update((set) => {
    if (set.has(recordId) === running) return set;
    const next = new Set(set);
    if (running) next.add(recordId);
    else next.delete(recordId);
    return next;
  });
}

/** The service card's update button: the latest version, without a leading "v". */
export function open_upgrade_dialog(): void {
  const record = open_target()?.record;
  const latest = dashboard_state.get().data.latestRuntimeVersion?.trim();
  if (!record || !latest || latest === "N/A" || upgrades_running.get().has(record.id)) return;
  upgrade_dialog.update(() => ({ phase: "confirm", targetVersion: latest.replace(/^[vV]/, "") }));
}

export function close_upgrade_dialog(): void {
  upgrade_dialog.update(() => null);
}

/** "Open Backup": the dialog closes and the Backup tab shows. */
export function open_backup_from_upgrade(): void {
  close_upgrade_dialog();
  select_tab("backup");
}

/** "Close and refresh status". */
export function close_upgrade_and_refresh(): void {
  close_upgrade_dialog();
  void refresh_dashboard({ silent: true });
}

function show_result(run: number, change: Partial<UpgradeDialogState>) {
  upgrade_dialog.update((dialog) => (dialog && dialog.run === run ? { ...dialog, ...change } : dialog));
}

/** The dialog's start button. */
export async function run_runtime_upgrade(): Promise<void> {
  const record = open_target()?.record;
  const dialog = upgrade_dialog.get();
  if (!record || !dialog || dialog.phase !== "confirm") return;
  const run = ++runs;
  upgrade_dialog.update(() => ({ phase: "running", targetVersion: dialog.targetVersion, run }));
  set_running(record.id, true);
  const call = upgradeTessoranRuntime(
    is_remote(record) ? { remote: record_connection_request(record), remoteTargetOs: "linux" } : {},
  );
  // The real end, however long it takes.
  void call.then(
    (answer) => {
      set_running(record.id, false);
      if (upgrade_dialog.get()?.phase === "error") show_result(run, { phase: "done", message: answer.message?.trim() || UPGRADE_FINISHED_KEY });
      void refresh_dashboard({ silent: true });
    },
    (error: unknown) => {
      set_running(record.id, false);
      if (upgrade_dialog.get()?.phase === "error") show_result(run, { message: error_text(error).trim() || UPGRADE_FAILED_KEY });
      void refresh_dashboard({ silent: true });
    },
  );
  try {
    const answer = await with_timeout(call, UPGRADE_TIMEOUT_MS, TIMED_OUT_KEY);
    show_result(run, { phase: "done", message: answer.message?.trim() || UPGRADE_FINISHED_KEY });
  } catch (error) {
    const text = error instanceof TimedOut ? error.message : error_text(error).trim();
    show_result(run, { phase: "error", message: text || UPGRADE_FAILED_KEY });
  }
}

register_tab_module({ name: "upgrade", reset: close_upgrade_dialog });
