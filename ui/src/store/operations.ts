// The record operations more than one view uses. Each takes the latest list and returns a new one,
// or the same list when nothing changed (then nothing is saved).

import type { RemoteTessoranConnectionRequest } from "../api";
import { normalize_instance_record, is_object } from "./normalize";
import type {
  AgentEntry,
  CachedModelProvider,
  InstanceCard,
  InstanceChannel,
  InstanceConnection,
  InstanceRecord,
  InstanceTools,
  SettingsMap,
} from "./records";

/** Now as the records write it: ISO 8601, UTC, with milliseconds. */
export function iso_now(now = Date.now()): string {
  return new Date(now).toISOString();
}

/** A random version-4 UUID; "inst_", the time and seven base-36 characters without one. */
export function new_instance_id(now = Date.now()): string {
  const crypto = typeof globalThis.crypto === "object" ? globalThis.crypto : undefined;
  if (crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const tail = Array.from({ length: 7 }, () => Math.floor(Math.random() * 36).toString(36)).join("");
  return `inst_${now}_${tail}`;
}

/** The values the add-instance wizard hands to `create_instance_record`. */
export type NewRecordValues = Omit<InstanceRecord, "id" | "createdAt" | "updatedAt" | "status" | "agents"> & {
  id?: string;
  agents?: AgentEntry[];
};

/** A normalized record: new id unless one is given, created and updated now, status "running". */
export function create_instance_record(values: NewRecordValues, now = Date.now()): InstanceRecord {
  const at = iso_now(now);
  const { id, agents, install, ...rest } = values;
  return normalize_instance_record({
    id: id ?? new_instance_id(now),
    createdAt: at,
    updatedAt: at,
    status: "running",
    brox: rest.brox,
    installType: rest.installType,
    card: rest.card,
    systemInfo: rest.systemInfo,
    connection: rest.connection,
    install: { ...install, completedAt: at },
    models: rest.models,
    channel: rest.channel,
    skills: rest.skills,
    tools: rest.tools,
    role: rest.role,
    agents: agents ?? [],
  });
}

/**
 * How the backend reaches a cloud-server record: the six connection fields, absent ones left out.
 * The port is the SSH port.
 */
export function record_connection_request(record: InstanceRecord): RemoteTessoranConnectionRequest {
  const connection: InstanceConnection = record.connection ?? {};
  const request: Partial<RemoteTessoranConnectionRequest> = {};
  if (connection.host !== undefined) request.host = connection.host;
  const port = connection.sshPort ?? connection.port;
  if (port !== undefined) request.port = port;
  if (connection.username !== undefined) request.username = connection.username;
  if (connection.authMethod !== undefined) request.authMethod = connection.authMethod;
  if (connection.password !== undefined) request.password = connection.password;
  if (connection.sshPrivateKey !== undefined) request.sshPrivateKey = connection.sshPrivateKey;
  return request as RemoteTessoranConnectionRequest;
}

/** Replaces the record with that card id by the change applied to it, updated now. */
export function update_record_by_card(
  list: InstanceRecord[],
  cardId: string,
  change: (record: InstanceRecord) => InstanceRecord,
  now = Date.now(),
): InstanceRecord[] {
  const index = list.findIndex((record) => record.card?.id === cardId);
  if (index < 0) return list;
  const next = [...list];
  next[index] = { ...change(list[index]!), updatedAt: iso_now(now) };
  return next;
}

/** Sets the agents of the record with that card id, when they differ (as JSON) from its own. */
export function replace_record_agents(
  list: InstanceRecord[],
  cardId: string,
  agents: AgentEntry[],
  now = Date.now(),
): InstanceRecord[] {
  const record = list.find((candidate) => candidate.card?.id === cardId);
  if (!record || JSON.stringify(record.agents ?? []) === JSON.stringify(agents)) return list;
  return update_record_by_card(list, cardId, (found) => ({ ...found, agents }), now);
}

/** The record marked uninstalled; its card says "UNINSTALLED". */
export function mark_record_uninstalled(list: InstanceRecord[], recordId: string, now = Date.now()): InstanceRecord[] {
  const index = list.findIndex((record) => record.id === recordId);
  if (index < 0) return list;
  const record = list[index]!;
  const next = [...list];
  next[index] = {
    ...record,
    status: "uninstalled",
    updatedAt: iso_now(now),
    card: record.card && {
      ...record.card,
      status: "OFFLINE",
      metricLabel: "STATUS",
      metricValue: "UNINSTALLED",
    },
  };
  return next;
}

/** The list without the record of that id, or without every record of that card id. */
export function delete_instance_record(
  list: InstanceRecord[],
  which: { recordId: string } | { cardId: string },
): InstanceRecord[] {
  const next = list.filter((record) =>
    "recordId" in which ? record.id !== which.recordId : record.card?.id !== which.cardId,
  );
  return next.length === list.length ? list : next;
}

/** The records' cards, in list order; a record without a card shows none. */
export function record_cards(list: readonly InstanceRecord[]): InstanceCard[] {
  return list.flatMap((record) => (is_object(record.card) && typeof record.card.id === "string" ? [record.card] : []));
}

function settings_by_provider(area: InstanceChannel | InstanceTools | undefined): Record<string, SettingsMap> {
  const result: Record<string, SettingsMap> = {};
  if (is_object(area?.settingsByProvider)) {
    for (const [providerId, settings] of Object.entries(area.settingsByProvider)) {
      if (is_object(settings)) result[providerId] = { ...settings };
    }
  }
  const provider = typeof area?.provider === "string" ? area.provider.trim() : "";
  if (!provider || !is_object(area?.settings)) return result;
  const current: SettingsMap = {};
  for (const [key, value] of Object.entries(area.settings)) {
    if (typeof value !== "string") continue;
    if (key.trim() && value.trim()) current[key.trim()] = value.trim();
  }
  if (Object.keys(current).length > 0) result[provider] = { ...result[provider], ...current };
  return result;
}

/** The channel settings of every provider, with the current provider's filled settings laid in. */
export function channel_settings_by_provider(record: InstanceRecord | undefined): Record<string, SettingsMap> {
  return settings_by_provider(record?.channel);
}

/** The tool settings of every provider, with the current provider's filled settings laid in. */
export function tool_settings_by_provider(record: InstanceRecord | undefined): Record<string, SettingsMap> {
  return settings_by_provider(record?.tools);
}

/** Trimmed, blanks dropped, each once, in first-seen order. */
export function distinct_ids(ids: readonly unknown[]): string[] {
  const seen = new Set<string>();
  for (const id of ids) {
    if (typeof id !== "string") continue;
    const trimmed = id.trim();
    if (trimmed) seen.add(trimmed);
  }
  return [...seen];
}

/** The entry (its model ids cleaned) in place of any entry of the same provider, placed last. */
export function upsert_cached_provider(
  list: readonly CachedModelProvider[],
  entry: CachedModelProvider,
): CachedModelProvider[] {
  return [
    ...list.filter((candidate) => candidate.providerId !== entry.providerId),
    { ...entry, selectedModelIds: distinct_ids(entry.selectedModelIds) },
  ];
}

/** The record's agents; a record stored without any reads as having its default agent. */
export function record_agents(record: InstanceRecord): AgentEntry[] {
  if (Array.isArray(record.agents)) return record.agents;
  const role = record.role ?? {};
  return [
    {
      id: `agent-${record.id}-main`,
      name: "main",
      appellation: role.name || "Assistant",
      role: role.title || "Assistant",
      identity: role.responsibilities || role.traits || "Default Tessoran assistant agent.",
      channelProvider: "none",
      linkedChannelProviderIds: [],
      channelBindings: ["default (no explicit rules)"],
      modelProvider: "none",
      modelIds: [],
      workspace: "~/.tessoran/workspace",
      agentDir: "~/.tessoran/agents/main",
      isolated: false,
      status: "ready",
      source: "default",
    },
  ];
}
