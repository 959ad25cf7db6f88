// The Security tab's repair of this machine's security configuration.

import { repairTessoranSecurityConfigWithRequest } from "../api";
import { error_text } from "../bridge";
import { create_store } from "../common/store";
import { refresh_dashboard } from "./dashboard-state";
import { is_remote, open_target } from "./open-target";
import { is_current_generation, register_tab_module } from "./tab-registry";

export const LOCAL_ONLY_KEY = "app.local_security_repair_is_only_available_for_local_installation_mode";
export const REPAIR_COMPLETED_KEY = "app.security_repair_completed";
export const REPAIR_FAILED_KEY = "app.failed_to_repair_security_settings";

export interface RepairDialog {
  mode: "auto-fix" | "manual";
  /** An alert id or "all"; none for the manual notice. */
  targetId: string | null;
}

export interface SecurityState {
  status: "idle" | "running" | "success" | "error";
  /** Message key, then the backend's text (may be empty). */
  message: { key: string; detail: string } | { text: string } | null;
  repairingTarget: string | null;
  dialog: RepairDialog | null;
}

const initial = (): SecurityState => ({ status: "idle", message: null, repairingTarget: null, dialog: null });

export const security_state = create_store<SecurityState>(initial());

function patch(change: Partial<SecurityState>) {
  security_state.update((state) => ({ ...state, ...change }));
}

export function open_security_auto_fix(target: string | null): void {
  patch({ dialog: { mode: "auto-fix", targetId: target ?? "all" } });
}

export function open_manual_repair_notice(): void {
  patch({ dialog: { mode: "manual", targetId: null } });
}

export function close_repair_dialog(): void {
  if (security_state.get().status === "running") return;
  patch({ dialog: null });
}

/** The auto-fix dialog's "Confirm". */
export function confirm_repair_dialog(): void {
  const dialog = security_state.get().dialog;
  if (!dialog || security_state.get().status === "running") return;
  patch({ dialog: null });
  if (dialog.mode === "auto-fix") void request_security_repair(dialog.targetId ?? "all");
}

/**
 * Asks the runtime to apply every fix its audit can make, on this machine only; a cloud server is
 * refused before anything is called. The alerts reload afterwards, silently.
 */
export async function request_security_repair(target: string | null): Promise<void> {
  const opened = open_target();
  const record = opened?.record;
  if (!opened || !record || is_remote(record)) {
    patch({ status: "error", message: { key: LOCAL_ONLY_KEY, detail: "" } });
    return;
  }
  if (security_state.get().status === "running") return;
  patch({ repairingTarget: target ?? "all", status: "running", message: null });
  // The state was cleared when another instance was opened meanwhile; its answer is not shown there.
  const counts = () => is_current_generation(opened.generation);
  try {
    const answer = await repairTessoranSecurityConfigWithRequest({});
    if (!counts()) return;
    const text = answer?.message?.trim();
    patch({ status: "success", message: text ? { text } : { key: REPAIR_COMPLETED_KEY, detail: "" }, repairingTarget: null });
    void refresh_dashboard({ silent: true });
  } catch (error) {
    if (!counts()) return;
    patch({ status: "error", message: { key: REPAIR_FAILED_KEY, detail: error_text(error).trim() }, repairingTarget: null });
  }
}

register_tab_module({ name: "security", reset: () => security_state.update(() => initial()) });
