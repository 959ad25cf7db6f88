// The model form's derived values and edits, as pure functions of the form state. The state itself
// is one set for the wizard's Models step, the Add Model dialog and the Models tab.

import {
  ModelProvidersInDisplayOrder,
  credential_required,
  default_base_url,
  find_auth_option,
  provider_aliases,
} from "../catalog/model-providers";
import type { ModelAuthOption, ModelProviderInfo } from "../catalog/types";
import { EMPTY_PHRASE, type Phrase } from "../common/phrase";
import {
  all_pending,
  current_auth_option,
  current_provider_form,
  default_provider_forms,
  start_model_provider,
  type ModelFormState,
} from "../steps";
import type { InstanceModels, InstanceRecord } from "../store/records";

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

const byId = new Map(ModelProvidersInDisplayOrder.map((provider) => [provider.id, provider]));

export function is_catalog_provider(id: string | undefined | null): boolean {
  return typeof id === "string" && byId.has(id);
}

// ---------------------------------------------------------------------------------------------
// Derived values

export function current_base_url(state: Pick<ModelFormState, "selectedProviderId" | "forms">): string {
  return current_provider_form(state).baseUrl.trim();
}

export function needs_credential(state: Pick<ModelFormState, "selectedProviderId" | "forms">): boolean {
  return credential_required(current_auth_option(state));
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

export function is_busy(state: Pick<ModelFormState, "applyStatus">, login: Pick<LoginState, "status">): boolean {
  return state.applyStatus === "saving" || login.status === "running";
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

/**
 * The form as the record left it: provider, option, credential, endpoint, selection, statuses. The
 * login's status and message go back to idle with it (`reset_login_outcome`).
 */
export function fill_from_record(state: ModelFormState, record: InstanceRecord | undefined): ModelFormState {
  const models: InstanceModels = record?.models ?? {};
  const provider = (is_catalog_provider(models.provider) && byId.get(models.provider!)) || start_model_provider();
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
    forms,
    selectedModelIds: selection,
    providerStatus: { ...all_pending(byId.keys()), ...(models.providerStatus ?? {}) },
    applyStatus: "idle",
    applyMessage: "",
  };
}
