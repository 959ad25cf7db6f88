// The channel form shared by the wizard's Channel step, the Add Channel dialog and the Channel
// tab: its state, the fields it shows and requires, the request a save sends, and the card texts.

import {
  ChannelProviderCatalog,
  DefaultChannelProvider,
  find_channel_provider,
  is_setting_required,
  visible_setting_fields,
} from "../catalog/channels-tools";
import type { ChannelProviderInfo, SettingField } from "../catalog/types";
import { channel_settings_by_provider } from "../store/operations";
import type { InstanceRecord, SettingsMap } from "../store/records";
import { lay_over_setting_values, start_channel_form, type ChannelFormState } from "../steps";

const channelIds = new Set(ChannelProviderCatalog.providers.map((provider) => provider.id));

/** The form as the record left it: its channel, catalog defaults under its settings, its statuses. */
export function fill_channel_form_from_record(state: ChannelFormState, record: InstanceRecord | undefined): ChannelFormState {
  const provider = record?.channel?.provider;
  const start = start_channel_form();
  return {
    ...lay_over_setting_values(start, channel_settings_by_provider(record)),
    selectedProviderId: provider && channelIds.has(provider) ? provider : DefaultChannelProvider.id,
    providerStatus: { ...start.providerStatus, ...(record?.channel?.providerStatus ?? {}) },
    showAddChannelDialog: state.showAddChannelDialog,
  };
}

export function selected_channel(state: Pick<ChannelFormState, "selectedProviderId">): ChannelProviderInfo {
  return find_channel_provider(state.selectedProviderId);
}

export function channel_values(state: Pick<ChannelFormState, "values">, channelId: string): Record<string, string> {
  return state.values[channelId] ?? {};
}

/** The visible fields with their trimmed values, blanks left out, in catalog order. */
export function channel_settings(entry: ChannelProviderInfo, values: Record<string, string>) {
  return visible_setting_fields(entry, values)
    .map((field) => ({ key: field.key, value: (values[field.key] ?? "").trim() }))
    .filter((setting) => setting.value !== "");
}

/** The first visible required field that is empty, if any. */
export function missing_required_field(entry: ChannelProviderInfo, values: Record<string, string>): SettingField | undefined {
  return visible_setting_fields(entry, values).find(
    (field) => is_setting_required(field, values) && (values[field.key] ?? "").trim() === "",
  );
}

// ---------------------------------------------------------------------------------------------
// Target system and the iMessage restriction

export type SystemName = "windows" | "macos" | "linux" | null;

/** The system a free text names; the Apple names are read before "win", which "darwin" holds. */
export function read_system_name(text: string | undefined | null): SystemName {
  const lower = (text ?? "").toLowerCase();
  if (lower.includes("mac") || lower.includes("darwin")) return "macos";
  if (lower.includes("win")) return "windows";
  if (lower.includes("linux") || lower.includes("ubuntu") || lower.includes("debian")) return "linux";
  return null;
}

/** "linux" for a cloud server; else the record's system text, or this machine's without a record. */
export function target_system(remote: boolean, record: InstanceRecord | undefined, thisMachineOs: string): SystemName {
  if (remote) return "linux";
  return read_system_name(record ? record.systemInfo?.os : thisMachineOs);
}

/** iMessage runs only on macOS: its logins and its save are closed elsewhere. */
export function imessage_blocked(channelId: string, system: SystemName): boolean {
  return channelId === "imessage" && system !== "macos";
}

/** The hint shown under a channel's summary, if it has one on this target. */
export function channel_hint(channelId: string, remote: boolean, system: SystemName): string | null {
  switch (channelId) {
    case "imessage":
      if (system === "macos") return null;
      return remote
        ? "app.imessage_legacy_is_macos_only_and_cannot_run_on_a_remote_linux_server"
        : "app.imessage_legacy_is_macos_only_use_bluebubbles_when_the_current_machine_is_not_macos";
    case "bluebubbles":
      return "app.bluebubbles_itself_must_run_on_a_signed_in_macos_machine_the_tessoran_gateway_can_run_locally_or_on_a_remote_server_and_connect_to_that_bluebubbles_server";
    case "signal":
      return "app.signal_requires_signal_cli_on_the_gateway_host_configure_the_official_signal_options_here_then_finish_registration_login_on_that_host_if_needed";
    case "whatsapp":
      return "app.whatsapp_qr_pairing_must_be_completed_on_the_machine_that_runs_the_tessoran_gateway_this_page_can_generate_the_official_qr_for_the_local_machine_or_a_remote_linux_gateway";
    case "zalouser":
      return "app.zalo_personal_uses_the_official_tessoran_plugin_login_flow_this_app_keeps_the_official_command_path_and_currently_exposes_the_command_entry_instead_of_rendering_its_qr_directly";
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Texts drawn from settings

export const NAME_KEYS = ["name", "displayName", "botName", "nickname", "nick", "alias", "accountId", "phoneNumber", "username", "appId", "baseUrl", "serverUrl", "homeserver", "host"];
export const CONVERSATION_KEYS = ["conversationId", "dialogId", "chatId", "roomId", "room", "channelId", "threadId", "groupId", "spaceId", "teamId", "channels"];
export const BOT_NAME_KEYS = ["botName", "botDisplayName", "displayName", "nickname", "alias"];
export const IDENTIFIER_KEYS = ["appId", "botId", "applicationId", "clientId", "channelId", "chatId", "username", "phoneNumber"];
export const TOKEN_KEYS = ["botToken", "token", "accessToken"];

const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/** The first filled value of the keys; else the first filled value whose key holds one of them. */
export function first_by_keys(settings: SettingsMap, keys: readonly string[]): string {
  for (const key of keys) if (filled(settings[key])) return settings[key]!.trim();
  const lower = keys.map((key) => key.toLowerCase());
  for (const [key, value] of Object.entries(settings)) {
    if (filled(value) && lower.some((part) => key.toLowerCase().includes(part))) return value.trim();
  }
  return "";
}

/** "Channel Object Name" and "Conversation ID" of the card body; empty conversation means N/A. */
export function channel_summary(values: SettingsMap): { name: string | null; conversation: string } {
  const name = first_by_keys(values, NAME_KEYS);
  return { name: name || null, conversation: first_by_keys(values, CONVERSATION_KEYS) };
}
