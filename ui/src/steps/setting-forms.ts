// The channel form and the web-tools form: a selected entry, values per entry, a badge per entry
// and the last save. Both share one shape; the channel form adds its dialog flag.

import {
  ChannelProviderCatalog,
  DefaultChannelProvider,
  DefaultToolProvider,
  ToolProviderCatalog,
  default_setting_values,
} from "../catalog/channels-tools";
import type { StatusWord } from "../store/records";
import { all_pending, type ApplyStatus } from "./model-form";

export type SaveState = ApplyStatus;

export interface SettingFormState {
  selectedProviderId: string;
  /** Entry id → setting key → text. */
  values: Record<string, Record<string, string>>;
  providerStatus: Record<string, StatusWord>;
  saveState: SaveState;
  saveMessage: string;
}

export interface ChannelFormState extends SettingFormState {
  showAddChannelDialog: boolean;
}

export type ToolFormState = SettingFormState;

export function start_channel_form(): ChannelFormState {
  const providers = ChannelProviderCatalog.providers;
  return {
    selectedProviderId: DefaultChannelProvider.id,
    values: default_setting_values(providers),
    providerStatus: all_pending(providers.map((p) => p.id)),
    saveState: "idle",
    saveMessage: "",
    showAddChannelDialog: false,
  };
}

export function start_tool_form(): ToolFormState {
  const providers = ToolProviderCatalog.providers;
  return {
    selectedProviderId: DefaultToolProvider.id,
    values: default_setting_values(providers),
    providerStatus: all_pending(providers.map((p) => p.id)),
    saveState: "idle",
    saveMessage: "",
  };
}

/** Another entry shows; the last save's outcome belongs to the old one. */
export function select_setting_provider<T extends SettingFormState>(state: T, providerId: string): T {
  return { ...state, selectedProviderId: providerId, saveState: "idle", saveMessage: "" };
}

/** An edit forgets the last save's outcome. */
export function set_setting_value<T extends SettingFormState>(state: T, providerId: string, key: string, value: string): T {
  return {
    ...state,
    values: { ...state.values, [providerId]: { ...state.values[providerId], [key]: value } },
    saveState: "idle",
    saveMessage: "",
  };
}

/** Lays `settings` over each entry's values (entries absent from `settings` stay). */
export function lay_over_setting_values<T extends SettingFormState>(
  state: T,
  settings: Readonly<Record<string, Readonly<Record<string, string>>>>,
): T {
  const values = { ...state.values };
  for (const [id, map] of Object.entries(settings)) values[id] = { ...values[id], ...map };
  return { ...state, values };
}

export function set_setting_status<T extends SettingFormState>(state: T, providerId: string, status: StatusWord): T {
  return { ...state, providerStatus: { ...state.providerStatus, [providerId]: status } };
}

/** Lays `statuses` over the badges. */
export function lay_over_setting_statuses<T extends SettingFormState>(
  state: T,
  statuses: Readonly<Record<string, StatusWord>>,
): T {
  return { ...state, providerStatus: { ...state.providerStatus, ...statuses } };
}
