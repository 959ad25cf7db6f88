// The header over the open tab: the Dashboard's subtitle and the refresh button's work.

import { app_state } from "../app/app-state";
import { create_store } from "../common/store";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { sync_tab_setup_snapshot } from "./config-sync";
import { refresh_dashboard } from "./dashboard-state";
import { open_target } from "./open-target";
import { is_workspace_tab, tab_view } from "./tab-registry";

/** The header's refresh runs (its button shows busy and is disabled). */
export const header_refresh_busy = create_store(false);

/** The three parts of the Dashboard's subtitle: name, where, host. The middle part is a message key. */
export function dashboard_subtitle_parts(record: InstanceRecord | undefined, card: InstanceCard): [string, string, string] {
  const name = record?.brox?.name?.trim() || card.title?.trim() || "N/A";
  const where = record?.installType === "vps" ? "app.remote_cloud_server" : "app.local_machine";
  const host = record?.connection?.host?.trim() || card.ip?.trim() || "N/A";
  return [name, where, host];
}

/** The header's "↻": the open tab's own load, not silent; skipped while one runs. */
export async function refresh_open_tab(): Promise<void> {
  const target = open_target();
  if (!target?.record || header_refresh_busy.get()) return;
  const tab = app_state.get().workspaceTab;
  if (!is_workspace_tab(tab)) return;
  header_refresh_busy.update(() => true);
  try {
    const own = tab_view(tab)?.refresh;
    if (own) await own(target);
    else if (tab === "security") await refresh_dashboard({ silent: false });
    else if (tab === "channel" || tab === "tools") await sync_tab_setup_snapshot({ targetMenu: tab });
  } catch {
    // Each tab shows its own failure.
  } finally {
    header_refresh_busy.update(() => false);
  }
}
