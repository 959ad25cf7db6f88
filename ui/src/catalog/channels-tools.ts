import {
  CHANNEL_PROVIDER_ENTRIES,
  ChannelProviderOrder,
  TOOL_PROVIDER_ENTRIES,
  ToolProviderOrder,
} from "./channel-tool-data";
import { deep_freeze, order_by_preference } from "./order";
import type { ChannelProviderInfo, FieldCondition, SettingField, ToolProviderInfo } from "./types";

export { ChannelProviderOrder, ToolProviderOrder };

export const ChannelProviderCatalog: { readonly providers: readonly ChannelProviderInfo[] } = deep_freeze({
  providers: CHANNEL_PROVIDER_ENTRIES,
});

export const ToolProviderCatalog: { readonly providers: readonly ToolProviderInfo[] } = deep_freeze({
  providers: TOOL_PROVIDER_ENTRIES,
});

export const ChannelProvidersInDisplayOrder: readonly ChannelProviderInfo[] = Object.freeze(
  order_by_preference(ChannelProviderCatalog.providers, ChannelProviderOrder),
);

export const ToolProvidersInDisplayOrder: readonly ToolProviderInfo[] = Object.freeze(
  order_by_preference(ToolProviderCatalog.providers, ToolProviderOrder),
);

/** The first channel in display order. */
export const DefaultChannelProvider: ChannelProviderInfo = ChannelProvidersInDisplayOrder[0]!;

export const DefaultToolProvider: ToolProviderInfo = ToolProviderCatalog.providers.find((p) => p.id === "brave")!;

const channelsById = new Map(ChannelProviderCatalog.providers.map((p) => [p.id, p]));
const toolsById = new Map(ToolProviderCatalog.providers.map((p) => [p.id, p]));

export function find_channel_provider(id: string | null | undefined): ChannelProviderInfo {
  return (id != null && channelsById.get(id)) || DefaultChannelProvider;
}

export function find_tool_provider(id: string | null | undefined): ToolProviderInfo {
  return (id != null && toolsById.get(id)) || DefaultToolProvider;
}

/** Setting values of one form, by field key; a missing key reads as empty. */
export type SettingValues = Readonly<Record<string, string | undefined>>;

/** Start values of the channel and tool forms: entry id → field key → default, else empty. */
export function default_setting_values(
  entries: readonly Pick<ToolProviderInfo, "id" | "minimalFields">[],
): Record<string, Record<string, string>> {
  const result: Record<string, Record<string, string>> = {};
  for (const entry of entries) {
    const values: Record<string, string> = {};
    for (const field of entry.minimalFields) values[field.key] = field.defaultValue ?? "";
    result[entry.id] = values;
  }
  return result;
}

function value_of(values: SettingValues, key: string): string {
  return Object.hasOwn(values, key) ? (values[key] ?? "") : "";
}

function condition_holds(condition: FieldCondition, values: SettingValues): boolean {
  return value_of(values, condition.key) === condition.equals;
}

/** The entry's fields that are shown with the form's current values. */
export function visible_setting_fields(
  entry: Pick<ToolProviderInfo, "minimalFields">,
  values: SettingValues,
): SettingField[] {
  return entry.minimalFields.filter((field) => !field.visibleWhen || condition_holds(field.visibleWhen, values));
}

/** Whether the field must be filled with the form's current values. */
export function is_setting_required(field: SettingField, values: SettingValues): boolean {
  return field.required && (!field.requiredWhen || condition_holds(field.requiredWhen, values));
}

function plugin_id_of(entry: Pick<ToolProviderInfo, "id" | "pluginRequired" | "pluginId">): string | null {
  if (entry.pluginRequired !== true) return null;
  const pluginId = entry.pluginId?.trim();
  return pluginId ? pluginId : entry.id;
}

/** The runtime plugin a channel needs, or null when it needs none. */
export function channel_plugin_id(entry: Pick<ChannelProviderInfo, "id" | "pluginRequired" | "pluginId">): string | null {
  return plugin_id_of(entry);
}

/** The package the channel's plugin installs from, or null to let the runtime choose. */
export function channel_plugin_install_spec(entry: Pick<ChannelProviderInfo, "pluginInstallSpec">): string | null {
  const spec = entry.pluginInstallSpec?.trim();
  return spec ? spec : null;
}

/** The runtime plugin a web-search tool needs, or null when it needs none. */
export function tool_plugin_id(entry: Pick<ToolProviderInfo, "id" | "pluginRequired" | "pluginId">): string | null {
  return plugin_id_of(entry);
}
