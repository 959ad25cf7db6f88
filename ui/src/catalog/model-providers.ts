import { deep_freeze, order_by_preference } from "./order";
import {
  MODEL_PROVIDER_ENTRIES,
  MODEL_PROVIDER_EXTRA_ALIASES,
  ModelProviderOrder,
} from "./model-provider-data";
import type { ModelAuthOption, ModelProviderInfo } from "./types";

export { ModelProviderOrder };

export const ModelProviderCatalog: { readonly providers: readonly ModelProviderInfo[] } = deep_freeze({
  providers: MODEL_PROVIDER_ENTRIES,
});

/** Every provider in the order the interface shows and walks them. */
export const ModelProvidersInDisplayOrder: readonly ModelProviderInfo[] = Object.freeze(
  order_by_preference(ModelProviderCatalog.providers, ModelProviderOrder),
);

/** The first provider in display order. */
export const DefaultModelProvider: ModelProviderInfo = ModelProvidersInDisplayOrder[0]!;

const byId = new Map(ModelProviderCatalog.providers.map((p) => [p.id, p]));

/** The provider with that id, else `DefaultModelProvider`. */
export function find_model_provider(id: string | null | undefined): ModelProviderInfo {
  return (id != null && byId.get(id)) || DefaultModelProvider;
}

const NO_AUTH_OPTION: ModelAuthOption = Object.freeze({
  id: "none",
  label: "No Auth",
  mode: "none",
});

/**
 * The provider's option with that id; with no id or no match its first
 * option; a provider without options gives the no-auth option.
 */
export function find_auth_option(
  provider: Pick<ModelProviderInfo, "authOptions">,
  optionId?: string | null,
): ModelAuthOption {
  const options = provider.authOptions ?? [];
  if (optionId) {
    const match = options.find((option) => option.id === optionId);
    if (match) return match;
  }
  return options[0] ?? NO_AUTH_OPTION;
}

/** The option's endpoint, else the provider's, each trimmed; empty when neither has one. */
export function default_base_url(provider: ModelProviderInfo, optionId?: string | null): string {
  const fromOption = find_auth_option(provider, optionId).defaultBaseUrl?.trim();
  if (fromOption) return fromOption;
  return provider.defaultBaseUrl?.trim() ?? "";
}

const CREDENTIAL_MODES = new Set(["api-key", "token", "oauth+api-key"]);

/** Whether the option takes a credential that a save needs filled. */
export function credential_required(option: Pick<ModelAuthOption, "mode" | "requiresCredential">): boolean {
  if (typeof option.requiresCredential === "boolean") return option.requiresCredential;
  return CREDENTIAL_MODES.has(option.mode);
}

/** The catalog name of a provider's model, else the model id itself. */
export function model_display_name(providerId: string, modelId: string): string {
  const model = find_model_provider(providerId).models.find((m) => m.id === modelId);
  return model ? model.name : modelId;
}

/**
 * The ids under which the runtime may know a catalog provider: its own id,
 * then the options' saved-as and login provider ids, then its extra aliases;
 * trimmed, blanks dropped, each once in first-seen order. An id outside the
 * catalog has no aliases of its own beyond itself.
 */
export function provider_aliases(providerId: string): string[] {
  const provider = byId.get(providerId);
  const candidates: (string | undefined)[] = [providerId];
  if (provider) {
    candidates.push(provider.id);
    for (const option of provider.authOptions) candidates.push(option.providerIdOverride);
    for (const option of provider.authOptions) candidates.push(option.oauthProviderId);
    candidates.push(...(MODEL_PROVIDER_EXTRA_ALIASES[provider.id] ?? []));
  }
  const seen = new Set<string>();
  for (const candidate of candidates) {
    const id = candidate?.trim();
    if (id) seen.add(id);
  }
  return [...seen];
}

/** The union of every catalog provider's aliases, in catalog order. */
export function all_provider_aliases(): string[] {
  const seen = new Set<string>();
  for (const provider of ModelProviderCatalog.providers) {
    for (const alias of provider_aliases(provider.id)) seen.add(alias);
  }
  return [...seen];
}
