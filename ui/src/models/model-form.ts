// The model form's derived values and edits, as pure functions of the form state. The state itself
// is one set for the wizard's Models step, the Add Model dialog and the Models tab.

import {
  DefaultModelProvider,
  ModelProvidersInDisplayOrder,
  credential_required,
  default_base_url,
  find_auth_option,
  provider_aliases,
} from "../catalog/model-providers";
import type { ModelAuthOption, ModelProviderInfo } from "../catalog/types";
import { EMPTY_PHRASE, type Phrase } from "../common/phrase";
import type { InstanceModels, InstanceRecord, StatusWord } from "../store/records";

export interface ModelProviderForm {
  authOptionId: string;
  credential: string;
  baseUrl: string;
  customModelId: string;
  customModelName: string;
}

export type ApplyStatus = "idle" | "saving" | "success" | "error";
export type LoginStatus = "idle" | "running" | "success" | "error";

export interface LoginState {
  status: LoginStatus;
  message: Phrase;
  loginUrl: string;
  verificationUri: string;
  userCode: string;
  awaitingInput: boolean;
  inputPrompt: string;
  input: string;
  sessionId: string;
  lastOpenedUrl: string;
}

export interface ModelFormState {
  selectedProviderId: string;
  providerForms: Record<string, ModelProviderForm>;
  selectedModelIds: string[];
  providerStatuses: Record<string, StatusWord>;
  applyStatus: ApplyStatus;
  applyMessage: Phrase;
  login: LoginState;
}

export const IDLE_LOGIN: LoginState = Object.freeze({
  status: "idle",
  message: EMPTY_PHRASE,
  loginUrl: "",
  verificationUri: "",
  userCode: "",
  awaitingInput: false,
  inputPrompt: "",
  input: "",
  sessionId: "",
  lastOpenedUrl: "",
}) as LoginState;

export const CATALOG_PROVIDERS: readonly ModelProviderInfo[] = ModelProvidersInDisplayOrder;

const byId = new Map(CATALOG_PROVIDERS.map((provider) => [provider.id, provider]));

export function is_catalog_provider(id: string | undefined | null): boolean {
  return typeof id === "string" && byId.has(id);
}

/** The form a provider starts with: its default option and that option's endpoint. */
export function default_provider_form(provider: ModelProviderInfo): ModelProviderForm {
  const option = find_auth_option(provider, provider.defaultAuthOptionId);
  return {
    authOptionId: option.id,
    credential: "",
    baseUrl: default_base_url(provider, option.id),
    customModelId: "",
    customModelName: "",
  };
}

export function default_provider_forms(): Record<string, ModelProviderForm> {
  return Object.fromEntries(CATALOG_PROVIDERS.map((provider) => [provider.id, default_provider_form(provider)]));
}

export function all_pending(): Record<string, StatusWord> {
  return Object.fromEntries(CATALOG_PROVIDERS.map((provider) => [provider.id, "pending" as StatusWord]));
}

export function initial_model_form(): ModelFormState {
  return {
    selectedProviderId: DefaultModelProvider.id,
    providerForms: default_provider_forms(),
    selectedModelIds: DefaultModelProvider.models.map((model) => model.id),
    providerStatuses: all_pending(),
    applyStatus: "idle",
    applyMessage: EMPTY_PHRASE,
    login: IDLE_LOGIN,
  };
}

// ---------------------------------------------------------------------------------------------
// Derived values

/** The selected catalog provider; the first in display order when the id matches none. */
export function current_provider(state: Pick<ModelFormState, "selectedProviderId">): ModelProviderInfo {
  return byId.get(state.selectedProviderId) ?? DefaultModelProvider;
}

export function current_form(state: Pick<ModelFormState, "selectedProviderId" | "providerForms">): ModelProviderForm {
  const provider = current_provider(state);
  return state.providerForms[provider.id] ?? default_provider_form(provider);
}

export function current_option(state: Pick<ModelFormState, "selectedProviderId" | "providerForms">): ModelAuthOption {
  return find_auth_option(current_provider(state), current_form(state).authOptionId);
}

export function current_base_url(state: Pick<ModelFormState, "selectedProviderId" | "providerForms">): string {
  return current_form(state).baseUrl.trim();
}

export function needs_credential(state: Pick<ModelFormState, "selectedProviderId" | "providerForms">): boolean {
  return credential_required(current_option(state));
}

export interface ModelLoginSpec {
  providerId: string;
  methodId?: string;
  loginMode: string;
  expectedAuthMode: string;
}

/** How the runtime logs in for this option, or null when the option has no login. */
export function model_login_spec(provider: ModelProviderInfo, option: ModelAuthOption): ModelLoginSpec | null {
  const oauthProvider = option.oauthProviderId?.trim() ?? "";
  if (!oauthProvider && !option.oauthLoginCommand) return null;
  const spec: ModelLoginSpec = {
    providerId: oauthProvider || provider.id,
    loginMode: option.oauthLoginCommand ?? "provider",
    expectedAuthMode: option.oauthProfileMode ?? (option.mode === "token" ? "token" : "oauth"),
  };
  const method = option.oauthMethodId?.trim();
  if (method) spec.methodId = method;
  return spec;
}

/** Whether a remote browser login's redirect is relayed through a port on this machine. */
export function uses_browser_tunnel(option: ModelAuthOption, spec: ModelLoginSpec | null): boolean {
  if (!spec) return false;
  if (option.remoteAuthFlow === "ssh-tunnel-browser") return true;
  if (option.mode !== "oauth" || spec.loginMode === "github-copilot") return false;
  const method = spec.methodId?.toLowerCase();
  if (method === "device" || method === "device-code") return false;
  return spec.expectedAuthMode === "oauth";
}

export const DEFAULT_TUNNEL_PORT = 1455;

/** The callback port of a remote browser login; null for this machine or a login without one. */
export function tunnel_port(
  installType: string | undefined,
  option: ModelAuthOption,
  spec: ModelLoginSpec | null,
  target: { host?: string } | undefined | null,
): number | null {
  if (installType !== "vps" || !uses_browser_tunnel(option, spec)) return null;
  if (!target || !(target.host ?? "").trim()) return null;
  return option.remoteCallbackPort ?? DEFAULT_TUNNEL_PORT;
}

/** The selected ids that are not models of the provider. */
export function custom_ids(provider: ModelProviderInfo, selected: readonly string[]): string[] {
  const own = new Set(provider.models.map((model) => model.id));
  return selected.filter((id) => !own.has(id));
}

export function is_busy(state: Pick<ModelFormState, "applyStatus" | "login">): boolean {
  return state.applyStatus === "saving" || state.login.status === "running";
}

/** The record's primary model reference, as far as the record can tell. */
export function current_primary(models: InstanceModels | undefined): string {
  const ref = models?.defaultModelRef?.trim();
  if (ref) return ref;
  const firstSelected = (models?.selectedModelIds ?? []).find((id) => typeof id === "string" && id.trim() !== "");
  if (models?.provider && firstSelected) return `${models.provider}/${firstSelected}`;
  const cached = (models?.cachedProviders ?? []).find((entry) => (entry.selectedModelIds?.length ?? 0) > 0);
  return cached ? `${cached.providerId}/${cached.selectedModelIds[0]}` : "";
}

/** Whether the reference names a model under one of the provider's ids. */
export function reference_belongs(reference: string, providerId: string): boolean {
  return provider_aliases(providerId).some((alias) => reference.startsWith(`${alias}/`));
}

/**
 * The reference of a provider's model as another reference writes it: that reference itself when
 * it names this model under one of the provider's ids, else the plain provider id and model id.
 */
export function model_reference(providerId: string, modelId: string, against: string): string {
  if (reference_belongs(against, providerId) && against.endsWith(`/${modelId}`)) return against;
  return `${providerId}/${modelId}`;
}

// ---------------------------------------------------------------------------------------------
// Edits (each returns the next state)

function with_form(state: ModelFormState, change: Partial<ModelProviderForm>): ModelFormState {
  const provider = current_provider(state);
  return {
    ...state,
    providerForms: { ...state.providerForms, [provider.id]: { ...current_form(state), ...change } },
  };
}

/**
 * Selects a provider. A choice of the user selects all its models and clears the apply and login
 * state; a fill from a record or a snapshot keeps the selection it set.
 */
export function choose_provider(state: ModelFormState, providerId: string, byUser: boolean): ModelFormState {
  if (!byUser) return { ...state, selectedProviderId: providerId };
  const provider = byId.get(providerId) ?? DefaultModelProvider;
  return {
    ...state,
    selectedProviderId: providerId,
    selectedModelIds: provider.models.map((model) => model.id),
    applyStatus: "idle",
    applyMessage: EMPTY_PHRASE,
    login: IDLE_LOGIN,
  };
}

/** Options without a credential drop what was typed; the endpoint becomes the option's own. */
export function choose_auth_option(state: ModelFormState, optionId: string): ModelFormState {
  const provider = current_provider(state);
  const option = find_auth_option(provider, optionId);
  const form = current_form(state);
  return with_form(state, {
    authOptionId: option.id,
    baseUrl: default_base_url(provider, option.id),
    credential: option.mode === "none" || option.mode === "oauth" ? "" : form.credential,
  });
}

export function set_credential(state: ModelFormState, credential: string): ModelFormState {
  return with_form(state, { credential });
}

export function set_base_url(state: ModelFormState, baseUrl: string): ModelFormState {
  return with_form(state, { baseUrl });
}

export function set_custom_fields(state: ModelFormState, fields: Partial<Pick<ModelProviderForm, "customModelId" | "customModelName">>): ModelFormState {
  return with_form(state, fields);
}

export function toggle_model(state: ModelFormState, modelId: string): ModelFormState {
  const selected = state.selectedModelIds.includes(modelId)
    ? state.selectedModelIds.filter((id) => id !== modelId)
    : [...state.selectedModelIds, modelId];
  return { ...state, selectedModelIds: selected };
}

/** Adds the typed custom model when both its id and its name are filled; empties both fields then. */
export function add_custom_model(state: ModelFormState): ModelFormState {
  const form = current_form(state);
  const id = form.customModelId.trim();
  if (!id || !form.customModelName.trim()) return state;
  const next = with_form(state, { customModelId: "", customModelName: "" });
  return next.selectedModelIds.includes(id) ? next : { ...next, selectedModelIds: [...next.selectedModelIds, id] };
}

// ---------------------------------------------------------------------------------------------
// Filling from the open record

function record_option(provider: ModelProviderInfo, models: InstanceModels): ModelAuthOption {
  const mode = (models.authMode ?? "").trim();
  const envVar = (models.envVar ?? "").trim().toLowerCase();
  const modeMatches = (option: ModelAuthOption) => !mode || option.mode === mode;
  const exact = provider.authOptions.find(
    (option) => modeMatches(option) && (!envVar || (option.envVar ?? "").trim().toLowerCase() === envVar),
  );
  return (
    exact ??
    provider.authOptions.find((option) => option.mode === mode) ??
    find_auth_option(provider, provider.defaultAuthOptionId)
  );
}

/** The form as the record left it: provider, option, credential, endpoint, selection, statuses. */
export function fill_from_record(state: ModelFormState, record: InstanceRecord | undefined): ModelFormState {
  const models: InstanceModels = record?.models ?? {};
  const provider = (is_catalog_provider(models.provider) && byId.get(models.provider!)) || DefaultModelProvider;
  const option = record_option(provider, models);
  const forms = default_provider_forms();
  forms[provider.id] = {
    ...forms[provider.id]!,
    authOptionId: option.id,
    credential: models.apiKey ?? "",
    baseUrl: models.baseUrl?.trim() || default_base_url(provider, option.id),
  };
  const selection = (models.selectedModelIds ?? []).length > 0 ? [...models.selectedModelIds!] : provider.models.map((m) => m.id);
  return {
    ...state,
    selectedProviderId: provider.id,
    providerForms: forms,
    selectedModelIds: selection,
    providerStatuses: { ...all_pending(), ...(models.providerStatus ?? {}) },
    applyStatus: "idle",
    applyMessage: EMPTY_PHRASE,
    login: { ...state.login, status: "idle", message: EMPTY_PHRASE },
  };
}
