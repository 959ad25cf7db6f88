// The model form: one set of state for the wizard's Models step, the Add Model dialog and the
// Models tab. Every change is a pure function of the latest state.

import {
  ModelProviderCatalog,
  ModelProvidersInDisplayOrder,
  default_base_url,
  find_auth_option,
} from "../catalog/model-providers";
import type { ModelAuthOption, ModelProviderInfo } from "../catalog/types";
import type { StatusWord } from "../store/records";

export interface ModelProviderForm {
  authOptionId: string;
  credential: string;
  baseUrl: string;
  customModelId: string;
  customModelName: string;
}

export type ApplyStatus = "idle" | "saving" | "success" | "error";

export interface ModelFormState {
  selectedProviderId: string;
  forms: Record<string, ModelProviderForm>;
  /** In the order the user picked them. */
  selectedModelIds: string[];
  providerStatus: Record<string, StatusWord>;
  applyStatus: ApplyStatus;
  applyMessage: string;
  /** A model reference (provider id, "/", model id), or empty. */
  pendingDefault: string;
  /** Lower-cased model reference → the runtime's model name. */
  modelNames: Record<string, string>;
  modelsLoading: "idle" | "loading";
  addModelDialogOpen: boolean;
}

const providersById = new Map(ModelProviderCatalog.providers.map((provider) => [provider.id, provider]));

/** The first provider in display order, where the form starts. */
export function start_model_provider(): ModelProviderInfo {
  return ModelProvidersInDisplayOrder[0]!;
}

/** The option the provider names as its default, else its first, else the no-auth option. */
export function default_auth_option(provider: ModelProviderInfo): ModelAuthOption {
  return find_auth_option(provider, provider.defaultAuthOptionId);
}

export function default_provider_form(provider: ModelProviderInfo): ModelProviderForm {
  const option = default_auth_option(provider);
  return {
    authOptionId: option.id,
    credential: "",
    baseUrl: default_base_url(provider, option.id),
    customModelId: "",
    customModelName: "",
  };
}

export function default_provider_forms(): Record<string, ModelProviderForm> {
  return Object.fromEntries(ModelProviderCatalog.providers.map((provider) => [provider.id, default_provider_form(provider)]));
}

export function all_pending(ids: Iterable<string>): Record<string, StatusWord> {
  return Object.fromEntries([...ids].map((id) => [id, "pending" as StatusWord]));
}

export function start_model_form(): ModelFormState {
  const provider = start_model_provider();
  return {
    selectedProviderId: provider.id,
    forms: default_provider_forms(),
    selectedModelIds: provider.models.map((model) => model.id),
    providerStatus: all_pending(providersById.keys()),
    applyStatus: "idle",
    applyMessage: "",
    pendingDefault: "",
    modelNames: {},
    modelsLoading: "idle",
    addModelDialogOpen: false,
  };
}

/** The catalog provider with the selected id, else the start provider. */
export function current_model_provider(state: Pick<ModelFormState, "selectedProviderId">): ModelProviderInfo {
  return providersById.get(state.selectedProviderId) ?? start_model_provider();
}

export function current_provider_form(state: Pick<ModelFormState, "selectedProviderId" | "forms">): ModelProviderForm {
  const provider = current_model_provider(state);
  return state.forms[provider.id] ?? default_provider_form(provider);
}

export function current_auth_option(state: Pick<ModelFormState, "selectedProviderId" | "forms">): ModelAuthOption {
  return find_auth_option(current_model_provider(state), current_provider_form(state).authOptionId);
}

function with_form(
  state: ModelFormState,
  change: (form: ModelProviderForm, provider: ModelProviderInfo) => ModelProviderForm,
): ModelFormState {
  const provider = current_model_provider(state);
  return { ...state, forms: { ...state.forms, [provider.id]: change(current_provider_form(state), provider) } };
}

/**
 * The provider the form shows. A choice by hand selects all its models and forgets the last
 * apply; a fill from a record or a snapshot keeps the selection it set (`byUser` false).
 */
export function choose_model_provider(state: ModelFormState, providerId: string, byUser = true): ModelFormState {
  if (!providersById.has(providerId)) return state;
  if (!byUser) return { ...state, selectedProviderId: providerId };
  return {
    ...state,
    selectedProviderId: providerId,
    selectedModelIds: providersById.get(providerId)!.models.map((model) => model.id),
    applyStatus: "idle",
    applyMessage: "",
  };
}

/** A new auth option brings its own endpoint; options without a typed secret drop the credential. */
export function choose_auth_option(state: ModelFormState, optionId: string): ModelFormState {
  return with_form(state, (form, provider) => {
    const option = find_auth_option(provider, optionId);
    const clears = option.mode === "none" || option.mode === "oauth";
    return { ...form, authOptionId: option.id, baseUrl: default_base_url(provider, option.id), credential: clears ? "" : form.credential };
  });
}

export function set_model_form_field(
  state: ModelFormState,
  field: "credential" | "baseUrl" | "customModelId" | "customModelName",
  value: string,
): ModelFormState {
  return with_form(state, (form) => ({ ...form, [field]: value }));
}

export function toggle_model(state: ModelFormState, modelId: string): ModelFormState {
  const selected = state.selectedModelIds.includes(modelId)
    ? state.selectedModelIds.filter((id) => id !== modelId)
    : [...state.selectedModelIds, modelId];
  return { ...state, selectedModelIds: selected };
}

/** Adds the typed custom model when both its id and name are filled, and empties both fields. */
export function add_custom_model(state: ModelFormState): ModelFormState {
  const form = current_provider_form(state);
  const id = form.customModelId.trim();
  if (!id || !form.customModelName.trim()) return state;
  const selected = state.selectedModelIds.includes(id) ? state.selectedModelIds : [...state.selectedModelIds, id];
  return with_form({ ...state, selectedModelIds: selected }, (f) => ({ ...f, customModelId: "", customModelName: "" }));
}

export function set_model_provider_status(state: ModelFormState, providerId: string, status: StatusWord): ModelFormState {
  return { ...state, providerStatus: { ...state.providerStatus, [providerId]: status } };
}
