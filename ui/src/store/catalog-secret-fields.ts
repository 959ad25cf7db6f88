// Loaded on demand: the channel and tool catalogs are not part of the first paint.
import { ChannelProviderCatalog, ToolProviderCatalog } from "../catalog/channels-tools";
import type { ToolProviderInfo } from "../catalog/types";
import { SECRET_NAME, is_secret_field, type SecretSettingTest } from "./secret-fields";

const providers: Record<"channel" | "tools", ReadonlyMap<string, ToolProviderInfo>> = {
  channel: new Map(ChannelProviderCatalog.providers.map((p) => [p.id, p])),
  tools: new Map(ToolProviderCatalog.providers.map((p) => [p.id, p])),
};

/** By the catalog field of that key; a key no catalog field has is secret by its name alone. */
export const catalog_secret_setting: SecretSettingTest = (kind, providerId, key) => {
  const field = providers[kind].get(providerId)?.minimalFields.find((candidate) => candidate.key === key);
  return field ? is_secret_field(field) : SECRET_NAME.test(key);
};
