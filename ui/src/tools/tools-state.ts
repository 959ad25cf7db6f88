// The web-tools form of the Web Tools tab and the wizard's Web Tools step: its fill from the open
// record and "Apply to Tessoran" (required fields, runtime preparation, the tool's plugin, the save,
// and the record kept in step). The form is the shared step state's.

import {
  prepareTessoranProvider,
  prepareTessoranRuntime,
  saveTessoranToolsConfig,
  type RemoteTessoranConnectionRequest,
} from "../api";
import { app_state, find_card_record } from "../app/app-state";
import { error_text } from "../bridge";
import { DefaultToolProvider, ToolProviderCatalog, find_tool_provider, tool_plugin_id } from "../catalog/channels-tools";
import { channel_settings, missing_required_field } from "../channels/channel-form";
import { paint_frames } from "../channels/save";
import { draw_phrase, key, lead_in, text, type Phrase } from "../common/phrase";
import type { Store } from "../common/store";
import { t } from "../i18n/use-language";
import { step_part } from "../models/models-state";
import {
  lay_over_setting_values,
  select_setting_provider,
  set_setting_status,
  set_setting_value,
  start_tool_form,
  type SaveState,
  type ToolFormState,
} from "../steps";
import { instance_records } from "../store";
import { tool_settings_by_provider, update_record_by_card } from "../store/operations";
import type { InstanceRecord, InstanceTools, StatusWord } from "../store/records";
import { step_target } from "../wizard/connection";

export const tool_form: Store<ToolFormState> = step_part("tools");

const toolIds = new Set(ToolProviderCatalog.providers.map((provider) => provider.id));

/** Where a save reads and writes what lies outside the form. */
export interface ToolsContext {
  form: Store<ToolFormState>;
  /** The target of every call: absent for this machine. */
  target(): RemoteTessoranConnectionRequest | undefined;
  openRecord(): InstanceRecord | undefined;
  /** Lets the view paint the progress text before a long call. */
  paint(): Promise<void>;
}

function open_record(): InstanceRecord | undefined {
  const card = app_state.get().openInstance;
  return card && !app_state.get().wizardOpen ? find_card_record(instance_records.get(), card) : undefined;
}

export function tools_context(): ToolsContext {
  return { form: tool_form, target: () => step_target() ?? undefined, openRecord: open_record, paint: paint_frames };
}

/** The form as the record left it: its provider, catalog defaults under its settings, its statuses. */
export function fill_tool_form_from_record(record: InstanceRecord | undefined): ToolFormState {
  const start = start_tool_form();
  const provider = record?.tools?.provider;
  return {
    ...lay_over_setting_values(start, tool_settings_by_provider(record)),
    selectedProviderId: provider && toolIds.has(provider) ? provider : DefaultToolProvider.id,
    providerStatus: { ...start.providerStatus, ...(record?.tools?.providerStatus ?? {}) },
  };
}

export function pick_tool(providerId: string): void {
  tool_form.update((state) => select_setting_provider(state, providerId));
}

export function edit_tool_value(field: string, value: string): void {
  tool_form.update((state) => set_setting_value(state, state.selectedProviderId, field, value));
}

function update_record_tools(cardId: string | undefined, change: (tools: InstanceTools, record: InstanceRecord) => InstanceTools): void {
  if (!cardId) return;
  instance_records.update((list) =>
    update_record_by_card(list, cardId, (record) => ({ ...record, tools: change({ ...(record.tools ?? {}) }, record) })),
  );
}

/**
 * "Apply to Tessoran" for the selected provider. On this machine the runtime is prepared (with its
 * gateway) and the provider's plugin installed first; on a cloud server only the save runs. The
 * record that was open when the save started takes the outcome.
 */
export async function save_tools(context: ToolsContext): Promise<void> {
  const state = context.form.get();
  if (state.saveState === "saving") return;
  const providerId = state.selectedProviderId;
  const entry = find_tool_provider(providerId);
  const values = state.values[providerId] ?? {};
  const cardId = context.openRecord()?.card?.id;
  const remote = context.target();

  const show = (saveState: SaveState, message: Phrase) =>
    context.form.update((form) => ({ ...form, saveState, saveMessage: draw_phrase(message, t) }));
  const set_status = (status: StatusWord) => context.form.update((form) => set_setting_status(form, providerId, status));
  const fail = (message: Phrase) => {
    show("error", message);
    set_status("error");
    update_record_tools(cardId, (tools) => ({ ...tools, provider: providerId, providerStatus: { ...(tools.providerStatus ?? {}), [providerId]: "error" } }));
  };

  const missing = missing_required_field(entry, values);
  if (missing) return fail([key("app.missing_required_field"), text(" "), key(missing.label)]);
  const settings = channel_settings(entry, values);

  show("saving", [key("app.preparing_tessoran_runtime")]);
  await context.paint();
  if (!remote) {
    try {
      await prepareTessoranRuntime({ ensureGateway: true });
    } catch (error) {
      return fail(lead_in("app.failed_to_prepare_tessoran_runtime", error_text(error)));
    }
    const pluginId = tool_plugin_id(entry);
    if (pluginId) {
      show("saving", [key("app.preparing_provider_dependencies")]);
      await context.paint();
      try {
        await prepareTessoranProvider({ providerId, pluginId });
      } catch (error) {
        return fail(lead_in("app.failed_to_prepare_provider_dependencies", error_text(error)));
      }
    }
  }

  show("saving", [key("app.saving")]);
  try {
    const answer = await saveTessoranToolsConfig({ providerId, settings, ...(remote ? { remote } : {}) });
    show("success", lead_in("app.saved_to_tessoran_config", answer.configPath));
    set_status("success");
    // The record keeps every field the form holds, blanks too; only the request leaves them out.
    const kept = { ...values };
    update_record_tools(cardId, (tools, record) => ({
      ...tools,
      provider: providerId,
      settings: kept,
      settingsByProvider: { ...tool_settings_by_provider(record), [providerId]: { ...kept } },
      lastRefreshedAt: Date.now(),
      providerStatus: { ...(tools.providerStatus ?? {}), [providerId]: "success" },
    }));
  } catch (error) {
    fail(lead_in("app.failed_to_apply_tool_settings", error_text(error)));
  }
}
