// Stand-in for the shared step state (ui/src/steps) until it reaches this branch: the same names
// and shapes, so that switching over is an import change. Delete on merge.

import { ChannelProviderCatalog, DefaultChannelProvider, default_setting_values } from "../catalog/channels-tools";
import { ModelProviderCatalog, ModelProvidersInDisplayOrder, default_base_url, find_auth_option } from "../catalog/model-providers";
import type { ModelAuthOption, ModelProviderInfo } from "../catalog/types";
import { create_store, type Store } from "../common/store";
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
  selectedModelIds: string[];
  providerStatus: Record<string, StatusWord>;
  applyStatus: ApplyStatus;
  applyMessage: string;
  pendingDefault: string;
  modelNames: Record<string, string>;
  modelsLoading: "idle" | "loading";
  addModelDialogOpen: boolean;
}

const providersById = new Map(ModelProviderCatalog.providers.map((provider) => [provider.id, provider]));

export function start_model_provider(): ModelProviderInfo {
  return ModelProvidersInDisplayOrder[0]!;
}

export function default_provider_form(provider: ModelProviderInfo): ModelProviderForm {
  const option = find_auth_option(provider, provider.defaultAuthOptionId);
  return { authOptionId: option.id, credential: "", baseUrl: default_base_url(provider, option.id), customModelId: "", customModelName: "" };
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

function with_form(state: ModelFormState, change: (form: ModelProviderForm, provider: ModelProviderInfo) => ModelProviderForm): ModelFormState {
  const provider = current_model_provider(state);
  return { ...state, forms: { ...state.forms, [provider.id]: change(current_provider_form(state), provider) } };
}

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

export type SaveState = ApplyStatus;

export interface SettingFormState {
  selectedProviderId: string;
  values: Record<string, Record<string, string>>;
  providerStatus: Record<string, StatusWord>;
  saveState: SaveState;
  saveMessage: string;
}

export interface ChannelFormState extends SettingFormState {
  showAddChannelDialog: boolean;
}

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

export function select_setting_provider<T extends SettingFormState>(state: T, providerId: string): T {
  return { ...state, selectedProviderId: providerId, saveState: "idle", saveMessage: "" };
}

export function set_setting_value<T extends SettingFormState>(state: T, providerId: string, key: string, value: string): T {
  return {
    ...state,
    values: { ...state.values, [providerId]: { ...state.values[providerId], [key]: value } },
    saveState: "idle",
    saveMessage: "",
  };
}

export function lay_over_setting_values<T extends SettingFormState>(state: T, settings: Readonly<Record<string, Readonly<Record<string, string>>>>): T {
  const values = { ...state.values };
  for (const [id, map] of Object.entries(settings)) values[id] = { ...values[id], ...map };
  return { ...state, values };
}

export function set_setting_status<T extends SettingFormState>(state: T, providerId: string, status: StatusWord): T {
  return { ...state, providerStatus: { ...state.providerStatus, [providerId]: status } };
}

export interface StepState {
  models: ModelFormState;
  channel: ChannelFormState;
}

export const step_state: Store<StepState> = create_store<StepState>({ models: start_model_form(), channel: start_channel_form() });

export function update_step<K extends keyof StepState>(part: K, change: (current: StepState[K]) => StepState[K], store: Pick<Store<StepState>, "update"> = step_state): void {
  store.update((state) => {
    const next = change(state[part]);
    return Object.is(next, state[part]) ? state : { ...state, [part]: next };
  });
}
