// What the wizard takes over from a runtime that is already configured: a setup snapshot put into
// the Models, Channel and Web Tools step states, and the provider states laid over their badges.

import type { LocalProviderStatusResponse, SetupSnapshotResponse } from "../api";
import { ChannelProviderCatalog, ToolProviderCatalog } from "../catalog/channels-tools";
import { ModelProviderCatalog, all_provider_aliases, find_auth_option, provider_aliases } from "../catalog/model-providers";
import type { ModelProviderInfo } from "../catalog/types";
import type { StatusWord } from "../store/records";
import {
  choose_model_provider,
  default_auth_option,
  default_provider_form,
  lay_over_setting_statuses,
  lay_over_setting_values,
  type ModelFormState,
  type SettingFormState,
  type StepState,
} from "../steps";

/** The provider id lists every snapshot and status request names. */
export function provider_id_lists() {
  return {
    modelProviderIds: all_provider_aliases(),
    channelProviderIds: ChannelProviderCatalog.providers.map((provider) => provider.id),
    toolProviderIds: ToolProviderCatalog.providers.map((provider) => provider.id),
  };
}

const modelProviders = new Map(ModelProviderCatalog.providers.map((provider) => [provider.id, provider]));
const channelIds = new Set(ChannelProviderCatalog.providers.map((provider) => provider.id));
const toolIds = new Set(ToolProviderCatalog.providers.map((provider) => provider.id));

function option_by_mode(provider: ModelProviderInfo, mode: string) {
  return mode ? provider.authOptions.find((option) => option.mode === mode) : undefined;
}

function apply_models(models: ModelFormState, snapshot: SetupSnapshotResponse): ModelFormState {
  const chosen = snapshot.modelProviderId ? modelProviders.get(snapshot.modelProviderId) : undefined;
  if (!chosen) return models;
  const modes = snapshot.modelAuthModeByProvider ?? {};
  const urls = snapshot.modelBaseUrlByProvider ?? {};
  const forms = { ...models.forms };
  for (const provider of ModelProviderCatalog.providers) {
    const form = forms[provider.id] ?? default_provider_form(provider);
    const mode = (modes[provider.id] ?? "").trim().toLowerCase();
    const option =
      option_by_mode(provider, mode) ?? provider.authOptions.find((candidate) => candidate.id === mode) ?? find_auth_option(provider, form.authOptionId);
    const url = (urls[provider.id] ?? "").trim();
    forms[provider.id] = { ...form, authOptionId: option.id, baseUrl: url || form.baseUrl };
  }
  const ownMode = (modes[chosen.id] ?? "").trim().toLowerCase();
  forms[chosen.id] = { ...forms[chosen.id]!, authOptionId: (option_by_mode(chosen, ownMode) ?? default_auth_option(chosen)).id };

  const catalogIds = new Set(chosen.models.map((model) => model.id));
  const fromSelection = (snapshot.modelSelectedIds ?? []).filter((id) => catalogIds.has(id));
  const fromProvider = (snapshot.modelIdsByProvider?.[chosen.id] ?? []).filter((id) => catalogIds.has(id));
  const selection = fromSelection.length > 0 ? fromSelection : fromProvider.length > 0 ? fromProvider : models.selectedModelIds;
  return { ...choose_model_provider({ ...models, forms }, chosen.id, false), selectedModelIds: [...selection] };
}

function apply_settings<T extends SettingFormState>(
  form: T,
  chosenId: string | null | undefined,
  byProvider: Record<string, Record<string, string>> | undefined,
  catalog: ReadonlySet<string>,
): T {
  const maps = byProvider ?? {};
  const chosen = chosenId && catalog.has(chosenId) ? chosenId : Object.keys(maps).find((id) => catalog.has(id));
  const known = Object.fromEntries(Object.entries(maps).filter(([id]) => catalog.has(id)));
  const filled = lay_over_setting_values(form, known);
  return chosen ? { ...filled, selectedProviderId: chosen } : filled;
}

/** The snapshot put into the Models, Channel and Web Tools step states (a model provider outside the catalog leaves the models alone). */
export function apply_snapshot_to_wizard(steps: StepState, snapshot: SetupSnapshotResponse): StepState {
  return {
    ...steps,
    models: apply_models(steps.models, snapshot),
    channel: apply_settings(steps.channel, snapshot.channelProviderId, snapshot.channelSettingsByProvider, channelIds),
    tools: apply_settings(steps.tools, snapshot.toolProviderId, snapshot.toolSettingsByProvider, toolIds),
  };
}

/** This machine's provider states laid over the badges; a model provider counts by any of its ids. */
export function overlay_provider_status(steps: StepState, answer: LocalProviderStatusResponse): StepState {
  const modelStatus = answer.modelProviderStatus ?? {};
  const models: Record<string, StatusWord> = {};
  for (const provider of ModelProviderCatalog.providers) {
    const words = provider_aliases(provider.id).map((id) => modelStatus[id]);
    models[provider.id] = words.includes("success") ? "success" : words.includes("error") ? "error" : "pending";
  }
  const by_catalog = (ids: ReadonlySet<string>, map: Record<string, StatusWord> | undefined) =>
    Object.fromEntries([...ids].map((id) => [id, map?.[id] ?? ("pending" as StatusWord)]));
  return {
    ...steps,
    models: { ...steps.models, providerStatus: { ...steps.models.providerStatus, ...models } },
    channel: lay_over_setting_statuses(steps.channel, by_catalog(channelIds, answer.channelProviderStatus)),
    tools: lay_over_setting_statuses(steps.tools, by_catalog(toolIds, answer.toolProviderStatus)),
  };
}
