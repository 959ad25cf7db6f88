// The rules of the Agents tab that need no screen: names and slugs, what the runtime's list becomes
// in the record, what the dialog may offer from the record, the labels of channels and providers,
// and how a save changes the lists. Everything here is a function of its arguments.

import type { AgentListItem } from "../api";
import { ChannelProviderCatalog } from "../catalog/channels-tools";
import { title_case_key } from "../channels/overview";
import { ModelProviderCatalog } from "../catalog/model-providers";
import type { ModelProviderInfo } from "../catalog/types";
import { key, text, type PhrasePart } from "../common/phrase";
import type { UiLanguage } from "../i18n/language";
import { distinct_ids, record_agents } from "../store/operations";
import type { AgentEntry, InstanceRecord, SettingsMap } from "../store/records";

/** The binding an agent has when no routing rule names it; stored in English, shown translated. */
export const NO_RULES_BINDING = "default (no explicit rules)";
/** The identity the default agent is stored with when the role gave none. */
export const DEFAULT_AGENT_IDENTITY = "Default Tessoran assistant agent.";
export const DEFAULT_WORKSPACE = "~/.tessoran/workspace";

export interface AgentForm {
  agentName: string;
  role: string;
  appellation: string;
  modelProvider: string;
  modelId: string;
  linkedChannelProviders: string[];
  isolated: boolean;
}

export function empty_agent_form(): AgentForm {
  return { agentName: "", role: "", appellation: "", modelProvider: "", modelId: "", linkedChannelProviders: [], isolated: true };
}

const same = (a: string | undefined, b: string | undefined) => (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase();
const trimmed = (value: unknown) => (typeof value === "string" ? value.trim() : "");

// ---------------------------------------------------------------------------------------------
// Names

/**
 * The name as a path part: lower case, every run of characters other than a-z, 0-9, "_" and "-"
 * one "-", no "-" at either end. A name with nothing left gives "agent-" and the time.
 */
export function agent_slug(name: string, now = Date.now()): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || `agent-${now}`;
}

/** Add Agent's name: the role title's slug (or "agent"), with "-2", "-3", … while an agent has it. */
export function proposed_agent_name(record: InstanceRecord, now = Date.now()): string {
  const title = trimmed(record.role?.title);
  const base = agent_slug(title || "agent", now);
  const taken = new Set(record_agents(record).map((agent) => trimmed(agent.name).toLowerCase()));
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

/** Where an agent lives in the runtime's home. */
export function agent_paths(name: string, isolated: boolean, now = Date.now()): { slug: string; workspace: string; agentDir: string } {
  const slug = agent_slug(name, now);
  return {
    slug,
    workspace: isolated ? `${DEFAULT_WORKSPACE}/agents/${slug}` : DEFAULT_WORKSPACE,
    agentDir: `~/.tessoran/agents/${slug}/agent`,
  };
}

/** The identity text an agent is stored with, in the interface's language. */
export function identity_text(role: string, appellation: string, isolated: boolean, language: UiLanguage, t: (text: string) => string): string {
  if (language === "zh-CN") {
    return `角色设定：${role}；角色称呼：${appellation}；${t("app.independent_agent")}：${t(isolated ? "app.yes" : "app.no")}。`;
  }
  return `Role setting: ${role}; appellation: ${appellation}; independent mode: ${isolated ? "yes" : "no"}.`;
}

// ---------------------------------------------------------------------------------------------
// The runtime's list merged with the record

/** One runtime agent as the record keeps it, with what the record knew of it. */
export function merge_runtime_agent(item: AgentListItem, record: InstanceRecord | undefined): AgentEntry {
  const known = record ? record_agents(record).find((agent) => same(agent.name, item.id)) : undefined;
  const model = trimmed(item.model);
  const slash = model.indexOf("/");
  const p = slash >= 0 ? model.slice(0, slash).trim() : "";
  const m = slash >= 0 ? model.slice(slash + 1).trim() : model;
  const providerField = trimmed(item.modelProvider);
  const nameField = trimmed(item.modelName);
  const provider = providerField || nameField || p || m ? providerField || p : "none";
  const modelId = nameField || m;
  const routes = (item.routes ?? []).map(trimmed).filter((route) => route !== "");
  const role = record?.role ?? {};
  const knownBindings = (known?.channelBindings ?? []).map(trimmed).filter((binding) => binding !== "");
  return {
    id: known?.id ?? `runtime-${item.id}`,
    name: item.id,
    appellation: trimmed(known?.appellation) || item.id,
    role: trimmed(known?.role) || (item.isDefault ? trimmed(role.title) || "Assistant" : "Agent"),
    identity:
      trimmed(known?.identity) ||
      routes.join("; ") ||
      trimmed(role.responsibilities) ||
      trimmed(role.traits) ||
      "Tessoran agent.",
    channelProvider: "none",
    linkedChannelProviderIds: [],
    channelBindings: routes.length ? routes : knownBindings.length ? knownBindings : [NO_RULES_BINDING],
    modelProvider: provider,
    modelIds: modelId ? [modelId] : [],
    workspace: trimmed(item.workspace) || DEFAULT_WORKSPACE,
    agentDir: trimmed(item.agentDir) || `~/.tessoran/agents/${item.id}`,
    isolated: known ? known.isolated : false,
    status: "ready",
    source: known?.source ?? (item.isDefault ? "default" : "custom"),
  };
}

/** What the tab shows: the runtime's merged list once loaded, else the record's agents. */
export function shown_agents(runtime: readonly AgentEntry[] | null, record: InstanceRecord | undefined): readonly AgentEntry[] {
  if (runtime) return runtime;
  return record ? record_agents(record) : [];
}

/** The details dialog follows the list: the entry of the same id, else of the same name, else none. */
export function follow_details(details: AgentEntry | null, shown: readonly AgentEntry[]): AgentEntry | null {
  if (!details) return null;
  return shown.find((agent) => agent.id === details.id) ?? shown.find((agent) => same(agent.name, details.name)) ?? null;
}

// ---------------------------------------------------------------------------------------------
// What the record has configured

const modelProvidersById = new Map(ModelProviderCatalog.providers.map((provider) => [provider.id, provider]));
const channelsById = new Map(ChannelProviderCatalog.providers.map((channel) => [channel.id, channel]));

/** The model providers whose last save succeeded and that the catalog knows, in the record's order. */
export function configured_model_providers(record: InstanceRecord | undefined): ModelProviderInfo[] {
  const statuses = record?.models?.providerStatus ?? {};
  return Object.entries(statuses).flatMap(([id, status]) => {
    const entry = status === "success" ? modelProvidersById.get(id) : undefined;
    return entry ? [entry] : [];
  });
}

function is_configured_provider(record: InstanceRecord | undefined, providerId: string): boolean {
  return configured_model_providers(record).some((provider) => provider.id === providerId);
}

function is_catalog_model(providerId: string, modelId: string): boolean {
  return modelProvidersById.get(providerId)?.models.some((model) => model.id === modelId) ?? false;
}

/** The models the dialog offers for a provider: the record's selected models, for its own provider only. */
export function model_candidates(record: InstanceRecord | undefined, providerId: string): string[] {
  if (!providerId || trimmed(record?.models?.provider) !== providerId) return [];
  return distinct_ids(record?.models?.selectedModelIds ?? []).filter((modelId) => is_catalog_model(providerId, modelId));
}

/** The form's model when the provider offers it, else the provider's first candidate, else none. */
export function model_for_provider(record: InstanceRecord | undefined, providerId: string, wanted: readonly string[]): string {
  const candidates = model_candidates(record, providerId);
  return wanted.map(trimmed).find((modelId) => candidates.includes(modelId)) ?? "";
}

/** Channels whose save succeeded, catalog ones in catalog order first; else a tested current channel. */
export function configured_channels(record: InstanceRecord | undefined): string[] {
  const statuses = record?.channel?.providerStatus ?? {};
  const ok = Object.keys(statuses).filter((id) => statuses[id] === "success");
  if (ok.length) {
    const known = ChannelProviderCatalog.providers.map((channel) => channel.id).filter((id) => ok.includes(id));
    return [...known, ...ok.filter((id) => !channelsById.has(id))];
  }
  const current = trimmed(record?.channel?.provider);
  return record?.channel?.tested === true && current ? [current] : [];
}

/** Add Agent's linked channel: the first succeeded one in the map's own order, else a tested current one. */
function first_linked_channel(record: InstanceRecord): string[] {
  const statuses = record.channel?.providerStatus ?? {};
  const first = Object.keys(statuses).find((id) => statuses[id] === "success");
  if (first) return [first];
  const current = trimmed(record.channel?.provider);
  return record.channel?.tested === true && current ? [current] : [];
}

// ---------------------------------------------------------------------------------------------
// The dialog's forms

/** Add Agent's form for the record. */
export function create_form(record: InstanceRecord, now = Date.now()): AgentForm {
  const provider = configured_model_providers(record)[0]?.id ?? "";
  return {
    agentName: proposed_agent_name(record, now),
    role: "",
    appellation: "",
    modelProvider: provider,
    modelId: model_for_provider(record, provider, record.models?.selectedModelIds ?? []),
    linkedChannelProviders: first_linked_channel(record),
    isolated: true,
  };
}

/** The form of an agent opened for editing. */
export function edit_form(agent: AgentEntry, record: InstanceRecord | undefined): AgentForm {
  const own = trimmed(agent.modelProvider);
  const provider = is_configured_provider(record, own) ? own : (configured_model_providers(record)[0]?.id ?? "");
  const linked = agent.linkedChannelProviderIds?.length ? agent.linkedChannelProviderIds : [agent.channelProvider];
  return {
    agentName: agent.name,
    role: agent.role,
    appellation: agent.appellation || agent.name,
    modelProvider: provider,
    modelId: model_for_provider(record, provider, agent.modelIds ?? []),
    linkedChannelProviders: distinct_ids(linked).filter((id) => id !== "none"),
    isolated: agent.isolated !== false,
  };
}

/** Create Agent and Save Agent need a name, a role and an appellation. */
export function form_complete(form: AgentForm): boolean {
  return form.agentName.trim() !== "" && form.role.trim() !== "" && form.appellation.trim() !== "";
}

/** What a create or save writes, and what a create asks the runtime. */
export interface AgentSave {
  entry: AgentEntry;
  request: { agentId: string; workspace: string; agentDir: string; model?: string; bindings: string[] };
  linked: string[];
}

export function build_agent_save(
  form: AgentForm,
  record: InstanceRecord | undefined,
  identity: (role: string, appellation: string, isolated: boolean) => string,
  now = Date.now(),
  random: () => number = Math.random,
): AgentSave {
  const name = form.agentName.trim();
  const role = form.role.trim();
  const appellation = form.appellation.trim();
  const provider = is_configured_provider(record, form.modelProvider) ? form.modelProvider : "";
  const model = provider && is_catalog_model(provider, form.modelId) ? form.modelId : "";
  const linked = distinct_ids(form.linkedChannelProviders);
  const { slug, workspace, agentDir } = agent_paths(name, form.isolated, now);
  const tail = Array.from({ length: 5 }, () => Math.floor(random() * 36).toString(36)).join("");
  const entry: AgentEntry = {
    id: `agent-${slug}-${tail}`,
    name,
    appellation,
    role,
    identity: identity(role, appellation, form.isolated),
    channelProvider: linked[0] ?? "none",
    linkedChannelProviderIds: linked,
    channelBindings: linked.length ? linked : [NO_RULES_BINDING],
    modelProvider: provider || "none",
    modelIds: model ? [model] : [],
    workspace,
    agentDir,
    isolated: form.isolated,
    status: "ready",
    source: "custom",
  };
  const request = { agentId: name, workspace, agentDir, bindings: linked, ...(model ? { model: `${provider}/${model}` } : {}) };
  return { entry, request, linked };
}

/** A created agent leads the record's agents; an older one of the same name leaves. */
export function with_created_agent(agents: readonly AgentEntry[], entry: AgentEntry): AgentEntry[] {
  return [entry, ...agents.filter((agent) => !same(agent.name, entry.name))];
}

/** An edit laid over one entry: channel, bindings and models only when the edit has some. */
function edited_entry(agent: AgentEntry, save: AgentSave): AgentEntry {
  const { entry, linked } = save;
  return {
    ...agent,
    name: entry.name,
    appellation: entry.appellation,
    role: entry.role,
    identity: entry.identity,
    linkedChannelProviderIds: entry.linkedChannelProviderIds,
    modelProvider: entry.modelProvider,
    workspace: entry.workspace,
    agentDir: entry.agentDir,
    isolated: entry.isolated,
    ...(linked.length ? { channelProvider: entry.channelProvider, channelBindings: entry.channelBindings } : {}),
    ...(entry.modelIds.length ? { modelIds: entry.modelIds } : {}),
  };
}

/** The record's agents after an edit: the edited one and any of its name. */
export function edit_record_agents(agents: readonly AgentEntry[], editedId: string, save: AgentSave): AgentEntry[] {
  const edited = agents.find((agent) => agent.id === editedId);
  return agents.map((agent) =>
    agent.id === editedId || (edited && same(agent.name, edited.name)) ? edited_entry(agent, save) : agent,
  );
}

/** The runtime's list after an edit: the edited id, and any agent named like that id or the new name. */
export function edit_runtime_agents(agents: readonly AgentEntry[], editedId: string, save: AgentSave): AgentEntry[] {
  return agents.map((agent) =>
    agent.id === editedId || same(agent.name, editedId) || same(agent.name, save.entry.name) ? edited_entry(agent, save) : agent,
  );
}

/** A list without the deleted agent: its id is the edited one or its name the target. */
export function without_deleted_agent(agents: readonly AgentEntry[], editedId: string | null, target: string): AgentEntry[] {
  return agents.filter((agent) => !((editedId && same(agent.id, editedId)) || same(agent.name, target)));
}

// ---------------------------------------------------------------------------------------------
// Texts of a card

/** "N/A" for none, the catalog's label, else the id title-cased. */
function catalog_label(id: string, labels: ReadonlyMap<string, { label: string }>): PhrasePart {
  const value = trimmed(id);
  if (!value || value === "none") return key("app.n_a");
  const entry = labels.get(value);
  return entry ? key(entry.label) : text(title_case_key(value));
}

export function associated_channel_label(agent: AgentEntry): PhrasePart {
  return catalog_label(agent.channelProvider, channelsById);
}

export function model_provider_label(agent: AgentEntry): PhrasePart {
  return catalog_label(agent.modelProvider, modelProvidersById);
}

export function default_model_text(agent: AgentEntry): PhrasePart {
  const ids = (agent.modelIds ?? []).filter((id) => trimmed(id) !== "");
  return ids.length ? text(ids.join(", ")) : key("app.n_a");
}

/** The routing chips: the bindings, or the one no-rules chip when none remain or all are "main". */
export function binding_chips(agent: AgentEntry): PhrasePart[] {
  const bindings = (agent.channelBindings ?? []).map(trimmed).filter((binding) => binding !== "");
  if (bindings.length === 0 || bindings.every((binding) => binding.toLowerCase() === "main")) return [key("app.agents_no_rules_binding")];
  return bindings.map((binding) => (binding === NO_RULES_BINDING ? key("app.agents_no_rules_binding") : text(binding)));
}

/** "Agent Setting": the default agent's identity, any other agent's role. */
export function agent_setting_text(agent: AgentEntry): PhrasePart {
  if (agent.source === "default") {
    const identity = trimmed(agent.identity);
    return !identity || identity === DEFAULT_AGENT_IDENTITY ? key("app.agents_default_identity") : text(identity);
  }
  const role = trimmed(agent.role);
  return role ? text(role) : key("app.agents_setting_not_set");
}

// ---------------------------------------------------------------------------------------------
// Channel labels of the tags and the picker

const NAME_KEYS: Readonly<Record<string, readonly string[]>> = {
  telegram: ["title", "chatTitle", "username", "targetName"],
  discord: ["channelName", "guildName", "serverName"],
  feishu: ["appName", "name"],
  slack: ["channelName", "teamName"],
  whatsapp: ["contactName", "displayName", "targetName"],
  webchat: ["name", "title"],
  imessage: ["contactName", "accountName"],
  line: ["displayName", "botName"],
  matrix: ["roomName", "displayName"],
  signal: ["contactName", "displayName"],
  irc: ["channelName", "nick"],
  twitch: ["channelName", "username"],
  googlechat: ["spaceName", "displayName"],
  msteams: ["teamName", "channelName"],
  mattermost: ["teamName", "channelName"],
  bluebubbles: ["chatName", "contactName"],
};
const GENERAL_NAME_KEYS = [
  "name", "displayName", "title", "label", "alias", "channelName", "roomName", "teamName", "chatName",
  "contactName", "appName", "botName", "spaceName", "targetName", "username", "nick",
];

const IDENTIFIER_KEYS: Readonly<Record<string, readonly string[]>> = {
  feishu: ["appId"],
  telegram: ["chatId", "botId"],
  whatsapp: ["target", "phone", "chatId"],
  webchat: ["channel", "chatId"],
  discord: ["botId", "channel", "guildId"],
  slack: ["channel", "teamId"],
  imessage: ["account", "target"],
  line: ["channelId", "target"],
  msteams: ["appId", "tenantId"],
  googlechat: ["space", "audience"],
  mattermost: ["channel", "team"],
  matrix: ["roomId", "userId"],
  signal: ["account", "target"],
  irc: ["channels", "nick"],
  twitch: ["channel", "username"],
  bluebubbles: ["serverUrl", "roomId", "chatId"],
};
const GENERAL_IDENTIFIER_KEYS = [
  "appId", "botId", "chatId", "roomId", "conversationId", "channel", "channels", "target", "account",
  "username", "ship", "audience", "tenantId", "serverUrl", "baseUrl", "host", "webhookUrl",
];
const SECRET_KEY_PARTS = ["token", "secret", "password", "apikey", "api_key", "key"];

/** The settings a channel's label is drawn from: the record's current channel's, with the form's over them. */
export function channel_label_settings(record: InstanceRecord | undefined, channelId: string, formValues: SettingsMap | undefined): SettingsMap {
  const own = record?.channel?.provider === channelId ? (record.channel.settings ?? {}) : {};
  return { ...own, ...(formValues ?? {}) };
}

export function channel_display_name(channelId: string, settings: SettingsMap): PhrasePart {
  for (const name of [...(NAME_KEYS[channelId] ?? []), ...GENERAL_NAME_KEYS]) {
    const value = trimmed(settings[name]);
    if (value) return text(value);
  }
  const entry = channelsById.get(channelId);
  return entry ? key(entry.label) : text(channelId);
}

export function channel_identifier(channelId: string, settings: SettingsMap, recordId: string | undefined): string {
  const tried = new Set<string>();
  for (const name of [...(IDENTIFIER_KEYS[channelId] ?? []), ...GENERAL_IDENTIFIER_KEYS]) {
    if (tried.has(name)) continue;
    tried.add(name);
    const value = name === "channels" ? trimmed(trimmed(settings[name]).split(",")[0]) : trimmed(settings[name]);
    if (value) return value;
  }
  for (const [name, value] of Object.entries(settings)) {
    const lower = name.toLowerCase();
    if (lower.includes("id") && !SECRET_KEY_PARTS.some((part) => lower.includes(part)) && trimmed(value)) return trimmed(value);
  }
  return `${channelId}-${recordId ? recordId.slice(0, 8) : "local"}`;
}

const IGNORED_BINDINGS = new Set(["main", "default", "*"]);

/** The names of the shown agents routed to this channel. */
export function channel_bound_agents(agents: readonly AgentEntry[], channelId: string, identifier: string): string[] {
  const id = identifier.trim().toLowerCase();
  const names = new Set<string>();
  for (const agent of agents) {
    const linked = Array.isArray(agent.linkedChannelProviderIds) ? agent.linkedChannelProviderIds : [agent.channelProvider];
    if (!linked.includes(channelId)) continue;
    const bindings = (agent.channelBindings ?? [])
      .map((binding) => trimmed(binding).toLowerCase())
      .filter((binding) => binding !== "" && !IGNORED_BINDINGS.has(binding) && !binding.includes("no explicit rules"));
    if (bindings.length === 0) continue;
    const routed =
      id === "" || id === channelId.toLowerCase() || bindings.some((binding) => binding === id || binding.includes(id) || id.includes(binding));
    const name = trimmed(agent.name);
    if (routed && name) names.add(name);
  }
  return [...names];
}

/** "Name（identifier）", and " - Bound to a, b" when agents are routed to it. */
export function channel_label(
  channelId: string,
  record: InstanceRecord | undefined,
  formValues: SettingsMap | undefined,
  agents: readonly AgentEntry[],
  language: UiLanguage,
  t: (text: string) => string,
): string {
  const settings = channel_label_settings(record, channelId, formValues);
  const name = channel_display_name(channelId, settings);
  const identifier = channel_identifier(channelId, settings, record?.id);
  const base = `${"key" in name ? t(name.key) : name.text}（${identifier}）`;
  const bound = channel_bound_agents(agents, channelId, identifier);
  if (bound.length === 0) return base;
  return language === "zh-CN"
    ? `${base} -${t("app.bound_to")}${bound.join("、")}`
    : `${base} - ${t("app.bound_to")} ${bound.join(", ")}`;
}
