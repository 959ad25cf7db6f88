// What happens around the open instance: a change of it starts a new generation (every tab back
// to its start, every mark 0, the load queues emptied) and fills the tabs from its record; the
// shown tab then loads what is not fresh after its delay, unless anything changes first.

import { loadTessoranLocalProviderStatus, type LocalProviderStatusResponse } from "../api";
import { app_state, type AppState } from "../app/app-state";
import { provider_aliases } from "../catalog/model-providers";
import { ModelProviderCatalog } from "../catalog/model-providers";
import { ChannelProviderCatalog, ToolProviderCatalog } from "../catalog/channels-tools";
import { create_store, type Store } from "../common/store";
import { instance_records } from "../store";
import type { InstanceRecord, StatusWord } from "../store/records";
import { catalog_provider_id_lists } from "../store/setup-snapshot";
import { open_target } from "./open-target";
import {
  begin_new_generation,
  display_loads,
  fill_tab_modules,
  is_fresh,
  load_mark,
  type OpenTarget,
  type WorkspaceTabId,
} from "./tab-registry";

/** The tab whose loads run: the active tab, following it as a non-urgent change of the view. */
export const shown_tab = create_store<WorkspaceTabId>("dashboard");

export function set_shown_tab(tab: WorkspaceTabId): void {
  shown_tab.update(() => tab);
}

/** Makes a tab active; the view follows without blocking the click. */
export function select_tab(tab: WorkspaceTabId): void {
  app_state.update((state) => (state.workspaceTab === tab ? state : { ...state, workspaceTab: tab }));
}

type Word = StatusWord;

function word_of(map: Record<string, Word> | null | undefined, id: string): Word {
  const value = map?.[id];
  return value === "success" || value === "error" ? value : "pending";
}

/** The local provider status as the record's three status maps. */
export function provider_status_maps(answer: LocalProviderStatusResponse) {
  const models: Record<string, Word> = {};
  for (const provider of ModelProviderCatalog.providers) {
    const words = provider_aliases(provider.id).map((id) => word_of(answer.modelProviderStatus, id));
    models[provider.id] = words.includes("success") ? "success" : words.includes("error") ? "error" : "pending";
  }
  const each = (ids: string[], map: Record<string, Word>) => Object.fromEntries(ids.map((id) => [id, word_of(map, id)]));
  return {
    models,
    channel: each(ChannelProviderCatalog.providers.map((p) => p.id), answer.channelProviderStatus),
    tools: each(ToolProviderCatalog.providers.map((p) => p.id), answer.toolProviderStatus),
  };
}

function differs(next: Record<string, Word>, current: Record<string, Word> | undefined): boolean {
  return Object.entries(next).some(([id, word]) => current?.[id] !== word);
}

/** The record with the status maps laid in; the same record when no word differs. */
export function with_provider_status(record: InstanceRecord, maps: ReturnType<typeof provider_status_maps>): InstanceRecord {
  const changed =
    differs(maps.models, record.models?.providerStatus) ||
    differs(maps.channel, record.channel?.providerStatus) ||
    differs(maps.tools, record.tools?.providerStatus);
  if (!changed) return record;
  return {
    ...record,
    models: { ...record.models, providerStatus: { ...record.models?.providerStatus, ...maps.models } },
    channel: { ...record.channel, providerStatus: { ...record.channel?.providerStatus, ...maps.channel } },
    tools: { ...record.tools, providerStatus: { ...record.tools?.providerStatus, ...maps.tools } },
  };
}

async function overlay_local_provider_status(record: InstanceRecord): Promise<void> {
  try {
    const answer = await loadTessoranLocalProviderStatus(catalog_provider_id_lists());
    const maps = provider_status_maps(answer);
    instance_records.update((list) => {
      const index = list.findIndex((entry) => entry.id === record.id);
      if (index < 0) return list;
      const next = with_provider_status(list[index]!, maps);
      if (next === list[index]) return list;
      const copy = [...list];
      copy[index] = next;
      return copy;
    });
  } catch {
    // The record's own statuses stay.
  }
}

/** Steps 3 and 4 of a change: the tabs filled from the record, and this machine's provider status laid in. */
function fill_from_record(target: OpenTarget): void {
  fill_tab_modules(target);
  if (target.record && target.record.installType !== "vps") void overlay_local_provider_status(target.record);
}

export interface WorkspaceController {
  stop(): void;
}

/** Follows the app state and the shown tab until stopped. */
export function start_workspace_controller(app: Store<AppState> = app_state): WorkspaceController {
  let seenGeneration: number | null = null;
  let seenView: AppState["view"] | null = null;
  let loadShape = "";
  let timers: ReturnType<typeof setTimeout>[] = [];

  const cancel_timers = () => {
    timers.forEach(clearTimeout);
    timers = [];
  };

  const follow_instance = () => {
    const state = app.get();
    const changed = state.openGeneration !== seenGeneration;
    const backToList = state.view === "instances" && seenView !== null && seenView !== "instances";
    seenGeneration = state.openGeneration;
    seenView = state.view;
    if (changed) {
      begin_new_generation();
      set_shown_tab(state.workspaceTab as WorkspaceTabId);
    }
    if ((changed || backToList) && state.view === "instances" && state.openInstance) {
      const target = open_target();
      if (target) fill_from_record(target);
    }
  };

  const follow_loads = () => {
    const state = app.get();
    const tab = shown_tab.get();
    const active = state.view === "instances" && !state.wizardOpen && state.openInstance !== null;
    const shape = `${active}|${tab}|${state.openGeneration}|${state.view}|${state.wizardOpen}`;
    if (shape === loadShape) return;
    loadShape = shape;
    cancel_timers();
    if (!active) return;
    for (const load of display_loads(tab)) {
      if (is_fresh(load_mark(load.mark))) continue;
      timers.push(
        setTimeout(() => {
          const target = open_target();
          if (target) void Promise.resolve(load.run(target)).catch(() => undefined);
        }, load.delayMs),
      );
    }
  };

  const follow = () => {
    follow_instance();
    follow_loads();
  };
  const stops = [app.subscribe(follow), shown_tab.subscribe(follow_loads)];
  follow();
  return {
    stop() {
      stops.forEach((stop) => stop());
      cancel_timers();
    },
  };
}
