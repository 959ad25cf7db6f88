// The runtime's own configuration merged into a record: the runtime wins over what the record
// remembers. Loaded with the areas that read snapshots (wizard and workspace), not at start.

import { loadTessoranLocalSetupSnapshot, loadTessoranRemoteSetupSnapshot, type SetupSnapshotResponse } from "../api";
import {
  ChannelProviderCatalog,
  DefaultChannelProvider,
  DefaultToolProvider,
  ToolProviderCatalog,
} from "../catalog/channels-tools";
import {
  DefaultModelProvider,
  ModelProviderCatalog,
  all_provider_aliases,
  find_auth_option,
  provider_aliases,
} from "../catalog/model-providers";
import type { Store } from "../common/store";
import {
  distinct_ids,
  iso_now,
  record_connection_request,
} from "./operations";
import type {
  CachedModelProvider,
  InstanceChannel,
  InstanceModels,
  InstanceRecord,
  InstanceTools,
  SettingsMap,
  StatusWord,
} from "./records";

/** The provider statuses a snapshot gives, which the views' badges take over as well. */
export interface SetupStatusMaps {
  models: Record<string, StatusWord>;
  channel: Record<string, StatusWord>;
  tools: Record<string, StatusWord>;
}

const CREDENTIAL_MODES = new Set(["api-key", "oauth+api-key", "token"]);
const modelProviderIds = new Set(ModelProviderCatalog.providers.map((provider) => provider.id));
const channelProviderIds = new Set(ChannelProviderCatalog.providers.map((provider) => provider.id));
const toolProviderIds = new Set(ToolProviderCatalog.providers.map((provider) => provider.id));

function blank(value: unknown): boolean {
  return typeof value !== "string" || value.trim() === "";
}

function entries_of<T>(map: Record<string, T> | null | undefined): [string, T][] {
  return map && typeof map === "object" ? Object.entries(map) : [];
}

function has_filled_value(settings: Record<string, string> | undefined): boolean {
  return entries_of(settings).some(([, value]) => !blank(value));
}

function copy_settings(map: Record<string, Record<string, string>> | undefined): Record<string, SettingsMap> {
  return Object.fromEntries(entries_of(map).map(([id, settings]) => [id, { ...settings }]));
}

/** Every catalog provider id, as the snapshot and the local provider status are asked for them. */
export function catalog_provider_id_lists() {
  return {
    modelProviderIds: all_provider_aliases(),
    channelProviderIds: ChannelProviderCatalog.providers.map((provider) => provider.id),
    toolProviderIds: ToolProviderCatalog.providers.map((provider) => provider.id),
  };
}

/** The runtime's configuration of this record's target, asked for every catalog provider id. */
export function load_record_setup_snapshot(record: InstanceRecord): Promise<SetupSnapshotResponse> {
  const lists = catalog_provider_id_lists();
  if (record.installType === "vps") {
    return loadTessoranRemoteSetupSnapshot({ ...record_connection_request(record), ...lists });
  }
  return loadTessoranLocalSetupSnapshot(lists);
}

/** The primary model reference the snapshot names, if any. */
export function snapshot_primary_ref(snapshot: SetupSnapshotResponse): string | undefined {
  if (!blank(snapshot.primaryModelRef)) return snapshot.primaryModelRef!.trim();
  const first = snapshot.modelSelectedIds?.[0];
  if (snapshot.modelProviderId && first) return `${snapshot.modelProviderId}/${first}`;
  return undefined;
}

export function setup_status_maps(snapshot: SetupSnapshotResponse): SetupStatusMaps {
  const models: Record<string, StatusWord> = {};
  for (const provider of ModelProviderCatalog.providers) {
    const configured =
      (snapshot.modelIdsByProvider?.[provider.id]?.length ?? 0) > 0 ||
      (snapshot.modelProviderId === provider.id && (snapshot.modelSelectedIds?.length ?? 0) > 0);
    if (!configured) {
      models[provider.id] = "pending";
      continue;
    }
    const missingCredential = provider_aliases(provider.id).some((id) => {
      const mode = (snapshot.modelAuthModeByProvider?.[id] ?? "").trim().toLowerCase();
      return CREDENTIAL_MODES.has(mode) && snapshot.modelHasCredentialByProvider?.[id] !== true;
    });
    models[provider.id] = missingCredential ? "error" : "success";
  }
  const by_settings = (ids: Iterable<string>, maps: Record<string, Record<string, string>> | undefined) =>
    Object.fromEntries(
      [...ids].map((id) => [id, has_filled_value(maps?.[id]) ? "success" : "pending"] as const),
    ) as Record<string, StatusWord>;
  return {
    models,
    channel: by_settings(channelProviderIds, snapshot.channelSettingsByProvider),
    tools: by_settings(toolProviderIds, snapshot.toolSettingsByProvider),
  };
}

/** The snapshot's providers with models, joined with the record's remembered ones, by id. */
export function merge_cached_providers(
  snapshot: SetupSnapshotResponse,
  old: readonly CachedModelProvider[] | undefined,
): CachedModelProvider[] {
  const previous = new Map((old ?? []).map((entry) => [entry.providerId, entry]));
  const merged: CachedModelProvider[] = [];
  const seen = new Set<string>();
  for (const [providerId, ids] of entries_of(snapshot.modelIdsByProvider)) {
    const before = previous.get(providerId);
    const selected = distinct_ids([...(ids ?? []), ...(before?.selectedModelIds ?? [])]);
    if (selected.length === 0) continue;
    seen.add(providerId);
    const mode = snapshot.modelAuthModeByProvider?.[providerId];
    const baseUrl = snapshot.modelBaseUrlByProvider?.[providerId];
    const credential = snapshot.modelHasCredentialByProvider?.[providerId];
    const entry: CachedModelProvider = {
      providerId,
      hasCredential: typeof credential === "boolean" ? credential : (before?.hasCredential ?? false),
      selectedModelIds: selected,
    };
    const authMode = !blank(mode) ? mode : before?.authMode;
    const url = !blank(baseUrl) ? baseUrl : before?.baseUrl;
    if (authMode !== undefined) entry.authMode = authMode;
    if (url !== undefined) entry.baseUrl = url;
    merged.push(entry);
  }
  for (const entry of old ?? []) {
    if (seen.has(entry.providerId)) continue;
    const selected = distinct_ids(entry.selectedModelIds ?? []);
    if (selected.length > 0) merged.push({ ...entry, selectedModelIds: selected });
  }
  return merged.sort((a, b) => a.providerId.localeCompare(b.providerId));
}

function default_model_auth() {
  const option = find_auth_option(DefaultModelProvider, DefaultModelProvider.defaultAuthOptionId);
  return { authMode: option.mode as string, envVar: option.envVar ?? "" };
}

/** The record with the snapshot merged in (pure; `now` stamps the refresh times). */
export function merge_snapshot_into_record(
  record: InstanceRecord,
  snapshot: SetupSnapshotResponse,
  now = Date.now(),
): InstanceRecord {
  const statuses = setup_status_maps(snapshot);
  const oldModels: InstanceModels = record.models ?? {};
  const oldChannel: InstanceChannel = record.channel ?? {};
  const oldTools: InstanceTools = record.tools ?? {};
  const fallbackAuth = default_model_auth();

  if (!snapshot.configExists) {
    const models: InstanceModels = {
      ...oldModels,
      provider: DefaultModelProvider.id,
      apiKey: "",
      ...fallbackAuth,
      baseUrl: "",
      selectedModelIds: [],
      lastRefreshedAt: now,
      cachedProviders: [],
      providerStatus: statuses.models,
    };
    delete models.defaultModelRef;
    return {
      ...record,
      updatedAt: iso_now(now),
      models,
      channel: {
        ...oldChannel,
        provider: DefaultChannelProvider.id,
        settings: {},
        settingsByProvider: {},
        tested: false,
        testedByProvider: {},
        providerStatus: statuses.channel,
      },
      tools: {
        ...oldTools,
        provider: DefaultToolProvider.id,
        settings: {},
        settingsByProvider: {},
        lastRefreshedAt: now,
        providerStatus: statuses.tools,
      },
    };
  }

  const idsByProvider = snapshot.modelIdsByProvider ?? {};
  const selectedIds = snapshot.modelSelectedIds ?? [];
  const hasModels = selectedIds.length > 0 || Object.values(idsByProvider).some((ids) => (ids?.length ?? 0) > 0);
  const channelMaps = snapshot.channelSettingsByProvider ?? {};
  const toolMaps = snapshot.toolSettingsByProvider ?? {};
  const hasChannel = Object.values(channelMaps).some(has_filled_value);
  const hasTools = Object.values(toolMaps).some(has_filled_value);

  const modelCandidate =
    snapshot.modelProviderId && modelProviderIds.has(snapshot.modelProviderId)
      ? snapshot.modelProviderId
      : entries_of(idsByProvider).find(([id, ids]) => modelProviderIds.has(id) && (ids?.length ?? 0) > 0)?.[0];
  const settings_candidate = (
    chosen: string | null | undefined,
    maps: Record<string, Record<string, string>>,
    catalog: Set<string>,
  ) =>
    chosen && catalog.has(chosen)
      ? chosen
      : entries_of(maps).find(([id, settings]) => catalog.has(id) && has_filled_value(settings))?.[0];

  const modelProvider = hasModels && modelCandidate ? modelCandidate : DefaultModelProvider.id;
  let models: InstanceModels;
  if (hasModels) {
    const listed = idsByProvider[modelProvider] ?? [];
    const selected =
      listed.length > 0
        ? [...listed]
        : snapshot.modelProviderId === modelProvider && selectedIds.length > 0
          ? [...selectedIds]
          : [];
    const mode = snapshot.modelAuthModeByProvider?.[modelProvider];
    const baseUrl = snapshot.modelBaseUrlByProvider?.[modelProvider];
    models = {
      ...oldModels,
      provider: modelProvider,
      selectedModelIds: selected,
      authMode: mode ? mode : oldModels.authMode,
      baseUrl: baseUrl ? baseUrl : oldModels.baseUrl,
      cachedProviders: merge_cached_providers(snapshot, oldModels.cachedProviders),
    };
    const primary = snapshot_primary_ref(snapshot);
    if (primary === undefined) delete models.defaultModelRef;
    else models.defaultModelRef = primary;
  } else {
    models = {
      ...oldModels,
      provider: modelProvider,
      selectedModelIds: [],
      apiKey: "",
      ...fallbackAuth,
      baseUrl: "",
      cachedProviders: [],
    };
    delete models.defaultModelRef;
  }
  models.lastRefreshedAt = now;
  models.providerStatus = { ...oldModels.providerStatus, ...statuses.models };

  const channelProvider = (hasChannel && settings_candidate(snapshot.channelProviderId, channelMaps, channelProviderIds)) || DefaultChannelProvider.id;
  const toolProvider = (hasTools && settings_candidate(snapshot.toolProviderId, toolMaps, toolProviderIds)) || DefaultToolProvider.id;

  return {
    ...record,
    updatedAt: iso_now(now),
    models,
    channel: {
      ...oldChannel,
      provider: channelProvider,
      settings: hasChannel && channelMaps[channelProvider] ? { ...channelMaps[channelProvider] } : {},
      settingsByProvider: hasChannel ? copy_settings(channelMaps) : {},
      tested: hasChannel ? oldChannel.tested : false,
      testedByProvider: hasChannel ? oldChannel.testedByProvider : {},
      providerStatus: { ...oldChannel.providerStatus, ...statuses.channel },
    },
    tools: {
      ...oldTools,
      provider: toolProvider,
      settings: hasTools && toolMaps[toolProvider] ? { ...toolMaps[toolProvider] } : {},
      settingsByProvider: hasTools ? copy_settings(toolMaps) : {},
      lastRefreshedAt: now,
      providerStatus: { ...oldTools.providerStatus, ...statuses.tools },
    },
  };
}

/**
 * Merges the snapshot into the record of that id in the latest list (nothing when it is gone) and
 * answers the status maps for the views' badges.
 */
export function merge_setup_snapshot(
  store: Pick<Store<InstanceRecord[]>, "update">,
  recordId: string,
  snapshot: SetupSnapshotResponse,
  now = Date.now(),
): SetupStatusMaps {
  store.update((list) => {
    const index = list.findIndex((record) => record.id === recordId);
    if (index < 0) return list;
    const next = [...list];
    next[index] = merge_snapshot_into_record(list[index]!, snapshot, now);
    return next;
  });
  return setup_status_maps(snapshot);
}

/** Loads and merges the record's snapshot; any failure is swallowed (null). */
export async function sync_setup_snapshot(
  store: Pick<Store<InstanceRecord[]>, "update">,
  record: InstanceRecord,
): Promise<SetupStatusMaps | null> {
  try {
    return merge_setup_snapshot(store, record.id, await load_record_setup_snapshot(record));
  } catch {
    return null;
  }
}
