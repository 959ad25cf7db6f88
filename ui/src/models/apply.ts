// Applying the model form to the runtime, choosing the primary model, and the Models tab's load.
// Every operation keeps the id of the record that was open when it started: its record updates
// land there, applied to the latest list, even when another instance is open by then.

import {
  checkModelAuthStatus,
  loadTessoranRuntimeModelsCatalog,
  prepareTessoranProvider,
  prepareTessoranRuntime,
  saveTessoranModelsConfig,
  saveTessoranPrimaryModel,
  type RemoteTessoranConnectionRequest,
  type SaveModelsConfigModel,
  type SaveModelsConfigRequest,
} from "../api";
import { error_text } from "../bridge";
import type { ModelAuthOption, ModelProviderInfo } from "../catalog/types";
import { draw_phrase, key, lead_in, text, type Phrase } from "../common/phrase";
import type { Store } from "../common/store";
import { instance_records } from "../store";
import { record_connection_request, upsert_cached_provider } from "../store/operations";
import type { InstanceModels, InstanceRecord, StatusWord } from "../store/records";
import { sync_setup_snapshot } from "../store/setup-snapshot";
import { t } from "../i18n/use-language";
import { current_base_url, current_primary, custom_ids, model_login_spec, needs_credential, type LoginState } from "./model-form";
import {
  current_auth_option,
  current_model_provider,
  current_provider_form,
  type ModelFormState,
  type ModelProviderForm,
} from "../steps";

export const CLI_MISSING = "app.tessoran_cli_is_not_available_please_install_it_first";
export const OAUTH_NOT_COMPLETED = "app.oauth_not_completed_yet_please_finish_authorization_and_try_again";

/** Where the model operations read and write what lies outside the form. */
export interface ModelContext {
  form: Store<ModelFormState>;
  /** The provider login's state (the login flow and its panel). */
  login: Store<LoginState>;
  /** The open record's install type, else the wizard's. */
  installType(): string | undefined;
  /** The target of every call: absent for this machine. */
  target(): RemoteTessoranConnectionRequest | undefined;
  /** The record open in the workspace, if any. */
  openRecord(): InstanceRecord | undefined;
  closeDialog(): void;
  /** Sync of the tab's setup snapshot; the Models tab's load waits for it. */
  syncTabSnapshot?(record: InstanceRecord): Promise<unknown>;
  /** Sets the tab's configuration mark. */
  markConfigLoaded?(): void;
  now?(): number;
}

const now_of = (context: ModelContext) => (context.now ?? Date.now)();

/** Changes the models of the record with that id in the latest list. */
export function update_record_models(recordId: string | undefined, change: (models: InstanceModels) => InstanceModels): void {
  if (!recordId) return;
  instance_records.update((list) => {
    const index = list.findIndex((record) => record.id === recordId);
    if (index < 0) return list;
    const next = [...list];
    const record = list[index]!;
    next[index] = { ...record, updatedAt: new Date().toISOString(), models: change({ ...(record.models ?? {}) }) };
    return next;
  });
}

/** The provider's status in the form and, with a record, in the record (which also names it). */
export function mark_provider(context: ModelContext, recordId: string | undefined, providerId: string, status: StatusWord): void {
  context.form.update((state) => ({ ...state, providerStatus: { ...state.providerStatus, [providerId]: status } }));
  update_record_models(recordId, (models) => ({
    ...models,
    provider: providerId,
    providerStatus: { ...(models.providerStatus ?? {}), [providerId]: status },
  }));
}

/** The models a save sends: the provider's selected models in catalog order, then custom ids. */
export function models_to_save(provider: ModelProviderInfo, selected: readonly string[]): SaveModelsConfigModel[] {
  const chosen = new Set(selected);
  return [
    ...provider.models.filter((model) => chosen.has(model.id)).map(({ id, name }) => ({ id, name })),
    ...custom_ids(provider, selected).map((id) => ({ id, name: id })),
  ];
}

/** The save request of the form; absent values are left out. */
export function build_models_request(
  provider: ModelProviderInfo,
  option: ModelAuthOption,
  form: ModelProviderForm,
  models: SaveModelsConfigModel[],
  target: RemoteTessoranConnectionRequest | undefined,
): SaveModelsConfigRequest {
  const baseUrl = form.baseUrl.trim();
  const credential = form.credential.trim();
  const extras = {
    ...((provider as { providerConfigExtras?: Record<string, unknown> }).providerConfigExtras ?? {}),
    ...(option.providerConfigExtras ?? {}),
  };
  const hasExtras = Object.keys(extras).length > 0;
  const request: SaveModelsConfigRequest = {
    providerId: option.providerIdOverride?.trim() || provider.id,
    providerLabel: provider.label,
    authMode: option.mode,
    writeProviderConfig:
      provider.requiresProviderConfig || baseUrl !== "" || credential !== "" || Boolean(option.envVar) || hasExtras,
    models,
  };
  if (option.envVar !== undefined) request.envVar = option.envVar;
  if (credential) request.credential = credential;
  if (baseUrl) request.baseUrl = baseUrl;
  request.apiAdapter = provider.apiAdapter;
  if (hasExtras) request.providerConfigExtras = extras;
  if (target) request.remote = target;
  return request;
}

/** The apply outcome, drawn in the language shown now. */
function set_apply(context: ModelContext, applyStatus: ModelFormState["applyStatus"], message: Phrase) {
  context.form.update((state) => ({ ...state, applyStatus, applyMessage: draw_phrase(message, t) }));
}

/** Applies the form to the runtime: preparation on this machine, the login check, the save. */
export async function apply_model_settings(context: ModelContext, { closeDialog }: { closeDialog: boolean }): Promise<void> {
  const state = context.form.get();
  const provider = current_model_provider(state);
  const option = current_auth_option(state);
  const form = current_provider_form(state);
  const spec = model_login_spec(provider, option);
  const selection = [...state.selectedModelIds];
  const recordId = context.openRecord()?.id;
  const target = context.target();
  const local = context.installType() === "local";

  const fail = (message: Phrase) => {
    set_apply(context, "error", message);
    mark_provider(context, recordId, provider.id, "error");
  };

  if (needs_credential(state) && !form.credential.trim()) return fail([key("app.credential_is_required_for_this_provider")]);
  const models = models_to_save(provider, selection);
  if (models.length === 0) return fail([key("app.select_at_least_one_model_before_applying_settings")]);

  set_apply(context, "saving", [key("app.preparing_tessoran_runtime")]);
  if (local) {
    try {
      await prepareTessoranRuntime({ ensureGateway: false });
    } catch (error) {
      return fail(lead_in("app.failed_to_prepare_tessoran_runtime", error_text(error)));
    }
    const pluginId = option.requiredPluginId?.trim();
    if (pluginId) {
      set_apply(context, "saving", [key("app.preparing_provider_dependencies")]);
      try {
        await prepareTessoranProvider({ providerId: provider.id, pluginId });
      } catch (error) {
        return fail(lead_in("app.failed_to_prepare_provider_dependencies", error_text(error)));
      }
    }
  }
  if (spec) {
    try {
      const answer = await checkModelAuthStatus({
        providerId: spec.providerId,
        expectedAuthMode: spec.expectedAuthMode,
        ...(target ? { remote: target } : {}),
      });
      if (answer?.verified !== true) return fail([key(OAUTH_NOT_COMPLETED)]);
    } catch (error) {
      const cause = error_text(error);
      return fail(cause ? [text(cause)] : [key(CLI_MISSING)]);
    }
  }

  set_apply(context, "saving", [key("app.saving")]);
  const request = build_models_request(provider, option, form, models, target);
  let configPath: string;
  try {
    configPath = (await saveTessoranModelsConfig(request)).configPath;
  } catch (error) {
    return fail(lead_in("app.failed_to_apply_model_settings", error_text(error)));
  }
  set_apply(context, "success", lead_in("app.saved_to_tessoran_config", configPath));
  context.form.update((current) => ({
    ...current,
    providerStatus: { ...current.providerStatus, [provider.id]: "success" },
  }));
  if (recordId) {
    const baseUrl = current_base_url(state);
    const at = now_of(context);
    update_record_models(recordId, (models) => {
      const next: InstanceModels = {
        ...models,
        provider: provider.id,
        apiKey: form.credential,
        authMode: option.mode,
        baseUrl,
        apiAdapter: provider.apiAdapter,
        usesProviderConfig: request.writeProviderConfig,
        selectedModelIds: selection,
        lastRefreshedAt: at,
        cachedProviders: upsert_cached_provider(models.cachedProviders ?? [], {
          providerId: provider.id,
          authMode: option.mode,
          baseUrl,
          hasCredential: form.credential.trim() !== "",
          selectedModelIds: selection,
        }),
        providerStatus: { ...(models.providerStatus ?? {}), [provider.id]: "success" },
      };
      if (option.envVar !== undefined) next.envVar = option.envVar;
      else delete next.envVar;
      if (selection.length > 0) next.defaultModelRef = `${provider.id}/${selection[0]}`;
      return next;
    });
    const record = instance_records.get().find((candidate) => candidate.id === recordId);
    if (record) await sync_setup_snapshot(instance_records, record);
  }
  if (closeDialog) context.closeDialog();
}

/** The Models tab's "Update": makes the pending default the runtime's primary model. */
export async function save_primary_model_choice(context: ModelContext, pendingDefault: string): Promise<void> {
  const record = context.openRecord();
  if (!record || !pendingDefault || pendingDefault === current_primary(record.models)) return;
  set_apply(context, "saving", [key("app.saving")]);
  try {
    const answer = await saveTessoranPrimaryModel({
      primaryModelRef: pendingDefault,
      ...(record.installType === "vps" ? { remote: record_connection_request(record) } : {}),
    });
    set_apply(context, "success", lead_in("app.updated_default_model", answer.configPath));
  } catch (error) {
    set_apply(context, "error", lead_in("app.failed_to_update_default_model", error_text(error)));
    return;
  }
  const at = now_of(context);
  update_record_models(record.id, (models) => ({ ...models, defaultModelRef: pendingDefault, lastRefreshedAt: at }));
  const latest = instance_records.get().find((candidate) => candidate.id === record.id);
  if (latest) await sync_setup_snapshot(instance_records, latest);
}

/** Model reference in lower case → the runtime's name of the model. */
export type ModelNameTable = Record<string, string>;

/**
 * The Models tab's load: the tab's snapshot sync, then the runtime's models catalog, which gives
 * the names of the tags and the model ids of the record's cached providers. Failures are silent.
 */
export async function refresh_models_tab(
  context: ModelContext,
  tab: { setNames(names: ModelNameTable): void; setLoading(loading: boolean): void },
): Promise<void> {
  const record = context.openRecord();
  if (!record) return;
  tab.setLoading(true);
  try {
    await context.syncTabSnapshot?.(record);
    const answer = await loadTessoranRuntimeModelsCatalog(
      record.installType === "vps" ? { remote: record_connection_request(record) } : null,
    );
    const groups = Array.isArray(answer?.providers) ? answer.providers : [];
    const names: ModelNameTable = {};
    for (const group of groups) {
      for (const model of group.models ?? []) {
        names[`${group.providerId}/${model.id}`.toLowerCase()] = model.name?.trim() || model.id;
      }
    }
    tab.setNames(names);
    const at = now_of(context);
    update_record_models(record.id, (models) => {
      let cached = models.cachedProviders ?? [];
      for (const group of groups) {
        const existing = cached.find((entry) => entry.providerId === group.providerId);
        const entry = {
          providerId: group.providerId,
          hasCredential: existing?.hasCredential ?? false,
          selectedModelIds: (group.models ?? []).map((model) => model.id),
          ...(existing?.authMode !== undefined ? { authMode: existing.authMode } : {}),
          ...(existing?.baseUrl !== undefined ? { baseUrl: existing.baseUrl } : {}),
        };
        cached = upsert_cached_provider(cached, entry);
      }
      return { ...models, cachedProviders: cached, lastRefreshedAt: at };
    });
    context.markConfigLoaded?.();
  } catch {
    // The tab keeps what it showed.
  } finally {
    tab.setLoading(false);
  }
}

