// The Channel tab's overview: one card per configured channel, with what can be told of it from its
// saved settings and the instance's agents. Secrets are masked before they reach a card.

import { ChannelProvidersInDisplayOrder } from "../catalog/channels-tools";
import type { ChannelProviderInfo } from "../catalog/types";
import { catalog_secret_setting } from "../store/catalog-secret-fields";
import { channel_settings_by_provider, record_agents } from "../store/operations";
import type { AgentEntry, InstanceRecord, SettingsMap, StatusWord } from "../store/records";
import { BOT_NAME_KEYS, CONVERSATION_KEYS, IDENTIFIER_KEYS, TOKEN_KEYS, first_by_keys } from "./channel-form";

/** A label that is a catalog key (translated when drawn) or a text made from a setting key. */
export interface OverviewEntry {
  label: string;
  value: string;
}

export interface OverviewCard {
  channel: ChannelProviderInfo;
  status: StatusWord;
  botName: string;
  conversation: string;
  boundAgents: string[];
  identifier: OverviewEntry | null;
  summary: OverviewEntry | null;
}

const MASK = "••••••••";

/**
 * A secret as a card may show it: its first and last four characters around "...", or, when it is
 * 12 characters or shorter, nothing of it at all (a short secret would be half shown otherwise).
 */
export function mask_secret(value: string): string {
  const text = value.trim();
  if (text.length <= 12) return MASK;
  return `${text.slice(0, 4)}...${text.slice(-4)}`;
}

const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/** "accounts.main.appId" → "Accounts / Main / App Id"-like: each part's words capitalised. */
export function title_case_key(key: string): string {
  return key
    .split(".")
    .map((part) =>
      part
        .split(/[-_]/)
        .filter((word) => word !== "")
        .map((word) => word[0]!.toUpperCase() + word.slice(1))
        .join(" "),
    )
    .join(" / ");
}

function field_label(channel: ChannelProviderInfo, key: string): string {
  return channel.minimalFields.find((field) => field.key === key)?.label ?? title_case_key(key);
}

export function account_id(settings: SettingsMap): string {
  if (filled(settings.defaultAccount)) return settings.defaultAccount.trim();
  if (filled(settings.accountId)) return settings.accountId.trim();
  const key = Object.keys(settings).find((candidate) => candidate.startsWith("accounts."));
  return key?.split(".")[1]?.trim() ?? "";
}

function first_in_account(settings: SettingsMap, account: string, keys: readonly string[]): string {
  for (const key of keys) {
    const value = settings[`accounts.${account}.${key}`];
    if (filled(value)) return value.trim();
  }
  return "";
}

function by_account(settings: SettingsMap, account: string, keys: readonly string[]): string {
  return account ? first_in_account(settings, account, keys) : first_by_keys(settings, keys);
}

const IGNORED_BINDING = (binding: string) => {
  const lower = binding.toLowerCase();
  return lower === "" || lower === "*" || lower === "default (no explicit rules)" || lower.includes("no explicit rules");
};

export function bound_agents(agents: readonly AgentEntry[], channelId: string, matchKey: string): string[] {
  const key = matchKey.toLowerCase();
  const names = new Set<string>();
  for (const agent of agents) {
    const linked = agent.linkedChannelProviderIds?.length ? agent.linkedChannelProviderIds : [agent.channelProvider];
    if (!linked.includes(channelId)) continue;
    const bindings = (agent.channelBindings ?? []).map((binding) => binding.trim().toLowerCase()).filter((b) => !IGNORED_BINDING(b));
    const matches =
      key === "" || key === channelId || bindings.some((binding) => binding === key || binding.includes(key) || key.includes(binding));
    const name = agent.name?.trim();
    if (matches && name) names.add(name);
  }
  return [...names];
}

function identifier_entry(channel: ChannelProviderInfo, settings: SettingsMap, account: string): OverviewEntry | null {
  const keys = [...(account ? IDENTIFIER_KEYS.map((key) => `accounts.${account}.${key}`) : []), ...IDENTIFIER_KEYS];
  for (const key of keys) {
    if (filled(settings[key])) return { label: field_label(channel, key), value: settings[key].trim() };
  }
  const tokens = [...(account ? TOKEN_KEYS.map((key) => `accounts.${account}.${key}`) : []), ...TOKEN_KEYS, "channelAccessToken"];
  for (const key of tokens) {
    if (filled(settings[key])) return { label: field_label(channel, key), value: mask_secret(settings[key]) };
  }
  return null;
}

const SUMMARY_SKIPPED = new Set(["name", "displayname", "defaultaccount", "accountid"]);

function summary_entry(channel: ChannelProviderInfo, settings: SettingsMap): OverviewEntry | null {
  for (const [key, value] of Object.entries(settings)) {
    if (!filled(value) || CONVERSATION_KEYS.includes(key)) continue;
    const lower = key.toLowerCase();
    if (lower.endsWith("botname") || SUMMARY_SKIPPED.has(lower)) continue;
    const secret = catalog_secret_setting("channel", channel.id, key);
    return { label: field_label(channel, key), value: secret ? mask_secret(value) : value.trim() };
  }
  return null;
}

/** The cards of the configured channels, in catalog display order. */
export function overview_cards(
  record: InstanceRecord | undefined,
  formStatuses: Readonly<Record<string, StatusWord | undefined>>,
): OverviewCard[] {
  if (!record) return [];
  const byProvider = channel_settings_by_provider(record);
  const agents = Array.isArray(record.agents) ? record.agents : record_agents(record);
  const cards: OverviewCard[] = [];
  for (const channel of ChannelProvidersInDisplayOrder) {
    const settings = byProvider[channel.id] ?? {};
    const status = formStatuses[channel.id] ?? record.channel?.providerStatus?.[channel.id] ?? "pending";
    if (!Object.values(settings).some(filled) && status === "pending") continue;
    const account = account_id(settings);
    const botName = by_account(settings, account, BOT_NAME_KEYS);
    const conversation = by_account(settings, account, CONVERSATION_KEYS);
    const identifier = identifier_entry(channel, settings, account);
    cards.push({
      channel,
      status,
      botName,
      conversation,
      boundAgents: bound_agents(agents, channel.id, conversation || account || channel.id),
      identifier,
      summary: identifier ? null : summary_entry(channel, settings),
    });
  }
  return cards;
}
