// The configuration sync shared by the Models, Channel and Web Tools tabs: one serial queue, one
// freshness mark, a loading flag per tab.

import { create_store } from "../common/store";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { sync_setup_snapshot, type SetupStatusMaps } from "../store/setup-snapshot";
import { open_target } from "./open-target";
import { load_queues, register_tab_module, set_load_mark, type WorkspaceTabId } from "./tab-registry";

export type ConfigTab = "models" | "channel" | "tools";

/** Which tabs' configuration is loading (their badges pulse). */
export const config_loading = create_store<Record<ConfigTab, boolean>>({ models: false, channel: false, tools: false });

/** The status maps of the last sync, for the views' provider badges; null before one. */
export const last_sync_statuses = create_store<SetupStatusMaps | null>(null);

function set_loading(tab: ConfigTab, loading: boolean) {
  config_loading.update((flags) => (flags[tab] === loading ? flags : { ...flags, [tab]: loading }));
}

/**
 * Queues a sync of the record's configuration (default the open record) behind every earlier one;
 * resolves when this sync has ended. Failures are silent.
 */
export async function sync_tab_setup_snapshot({
  record,
  targetMenu,
}: {
  record?: InstanceRecord;
  targetMenu: ConfigTab;
}): Promise<void> {
  const chosen = record ?? open_target()?.record;
  if (!chosen) return;
  await load_queues.configuration.run(async () => {
    set_loading(targetMenu, true);
    try {
      const statuses = await sync_setup_snapshot(instance_records, chosen);
      if (statuses) {
        last_sync_statuses.update(() => statuses);
        set_load_mark("configuration");
      }
    } finally {
      set_loading(targetMenu, false);
    }
  });
}

const sync_load = (tab: ConfigTab & WorkspaceTabId) => ({
  tab,
  mark: "configuration" as const,
  delayMs: 180,
  run: () => sync_tab_setup_snapshot({ targetMenu: tab }),
});

register_tab_module({
  name: "configuration-sync",
  reset() {
    config_loading.update(() => ({ models: false, channel: false, tools: false }));
    last_sync_statuses.update(() => null);
  },
  loads: [sync_load("models"), sync_load("channel"), sync_load("tools")],
});
