// Saving a channel: required fields, runtime preparation, the channel's plugin, the save itself,
// and the record kept in step. Each save writes to the record that was open when it started.

import {
  prepareTessoranProvider,
  prepareTessoranRuntime,
  saveTessoranChannelConfig,
  type RemoteTessoranConnectionRequest,
} from "../api";
import { error_text } from "../bridge";
import { channel_plugin_id, channel_plugin_install_spec, find_channel_provider } from "../catalog/channels-tools";
import { draw_phrase, key, lead_in, type Phrase } from "../common/phrase";
import type { Store } from "../common/store";
import { instance_records } from "../store";
import { channel_settings_by_provider } from "../store/operations";
import type { InstanceChannel, InstanceRecord, StatusWord } from "../store/records";
import { t } from "../i18n/use-language";
import { set_setting_status, type ChannelFormState, type SaveState } from "../steps";
import { channel_settings, channel_values, missing_required_field } from "./channel-form";

export const WEIXIN_CHANNEL = "tessoran-weixin";
export const WEIXIN_INSTALL_TEXT = "app.weixin_channel_plugin_install_progress_hint";

/** Where the channel operations read and write what lies outside the form. */
export interface ChannelContext {
  form: Store<ChannelFormState>;
  /** The target of every call: absent for this machine. */
  target(): RemoteTessoranConnectionRequest | undefined;
  openRecord(): InstanceRecord | undefined;
  closeDialog(): void;
  /** Lets the view paint the progress text before a long call. */
  paint(): Promise<void>;
}

export { paint_frames } from "../common/paint-frames";

export function remote_field(context: Pick<ChannelContext, "target">): { remote?: RemoteTessoranConnectionRequest } {
  const target = context.target();
  return target ? { remote: target } : {};
}

export function update_record_channel(recordId: string | undefined, change: (channel: InstanceChannel, record: InstanceRecord) => InstanceChannel): void {
  if (!recordId) return;
  instance_records.update((list) => {
    const index = list.findIndex((record) => record.id === recordId);
    if (index < 0) return list;
    const next = [...list];
    const record = list[index]!;
    next[index] = { ...record, updatedAt: new Date().toISOString(), channel: change({ ...(record.channel ?? {}) }, record) };
    return next;
  });
}

/** The save outcome, drawn in the language shown now. */
function set_save(context: ChannelContext, saveState: SaveState, message: Phrase) {
  context.form.update((state) => ({ ...state, saveState, saveMessage: draw_phrase(message, t) }));
}

export function set_channel_status(context: Pick<ChannelContext, "form">, channelId: string, status: StatusWord) {
  context.form.update((state) => set_setting_status(state, channelId, status));
}

/** A failed save: the message, the channel's status, and the record naming the channel as failed. */
function fail_save(context: ChannelContext, recordId: string | undefined, channelId: string, message: Phrase, untested = false) {
  set_save(context, "error", message);
  set_channel_status(context, channelId, "error");
  update_record_channel(recordId, (channel) => ({
    ...channel,
    provider: channelId,
    providerStatus: { ...(channel.providerStatus ?? {}), [channelId]: "error" },
    ...(untested
      ? { tested: false, testedByProvider: { ...(channel.testedByProvider ?? {}), [channelId]: false } }
      : {}),
  }));
}

/**
 * The save call and its outcome for one channel with its own values: the path it saved to, null
 * when it failed, "stale" when `current` says the answer came too late to change anything. The
 * record takes the saved settings as that channel's.
 */
export async function save_channel_settings(
  context: ChannelContext,
  channelId: string,
  recordId: string | undefined,
  current: () => boolean = () => true,
): Promise<{ configPath: string } | null | "stale"> {
  const entry = find_channel_provider(channelId);
  const settings = channel_settings(entry, channel_values(context.form.get(), channelId));
  set_save(context, "saving", [key("app.saving")]);
  try {
    const answer = await saveTessoranChannelConfig({ providerId: channelId, settings, ...remote_field(context) });
    if (!current()) return "stale";
    set_save(context, "success", lead_in("app.saved_to_tessoran_config", answer.configPath));
    set_channel_status(context, channelId, "success");
    const saved = Object.fromEntries(settings.map(({ key: name, value }) => [name, value]));
    update_record_channel(recordId, (channel, record) => ({
      ...channel,
      provider: channelId,
      settings: saved,
      settingsByProvider: { ...channel_settings_by_provider(record), [channelId]: saved },
      tested: true,
      testedByProvider: { ...(channel.testedByProvider ?? {}), [channelId]: true },
      providerStatus: { ...(channel.providerStatus ?? {}), [channelId]: "success" },
    }));
    return { configPath: answer.configPath };
  } catch (error) {
    if (!current()) return "stale";
    fail_save(context, recordId, channelId, lead_in("app.failed_to_apply_channel_settings", error_text(error)), true);
    return null;
  }
}

/** "Add Channel": checks, prepares, installs the channel's plugin, saves, and closes on success. */
export async function save_channel(context: ChannelContext, { closeDialog }: { closeDialog: boolean }): Promise<void> {
  const state = context.form.get();
  const channelId = state.selectedProviderId;
  const entry = find_channel_provider(channelId);
  const values = channel_values(state, channelId);
  const recordId = context.openRecord()?.id;
  const missing = missing_required_field(entry, values);
  if (missing) {
    return fail_save(context, recordId, channelId, [key("app.missing_required_field"), { text: " " }, key(missing.label)]);
  }
  set_save(context, "saving", [key("app.preparing_tessoran_runtime")]);
  await context.paint();
  try {
    await prepareTessoranRuntime({ ensureGateway: false, ...remote_field(context) });
  } catch (error) {
    return fail_save(context, recordId, channelId, lead_in("app.failed_to_prepare_tessoran_runtime", error_text(error)));
  }
  const pluginId = channel_plugin_id(entry);
  if (pluginId) {
    set_save(context, "saving", [key(channelId === WEIXIN_CHANNEL ? WEIXIN_INSTALL_TEXT : "app.preparing_provider_dependencies")]);
    await context.paint();
    const spec = channel_plugin_install_spec(entry);
    try {
      await prepareTessoranProvider({ providerId: channelId, pluginId, ...(spec ? { pluginInstallSpec: spec } : {}), ...remote_field(context) });
    } catch (error) {
      return fail_save(context, recordId, channelId, lead_in("app.failed_to_prepare_provider_dependencies", error_text(error)));
    }
  }
  if ((await save_channel_settings(context, channelId, recordId)) && closeDialog) context.closeDialog();
}
