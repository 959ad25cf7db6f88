// The channel form, the channel logins and their markers as this run holds them, and the actions of
// the channel views. The form is the shared step state's; the logins are this area's own.

import { onChannelPluginLog } from "../api";
import { app_state, find_card_record } from "../app/app-state";
import { bridge_available } from "../bridge";
import { DefaultChannelProvider } from "../catalog/channels-tools";
import type { Store } from "../common/store";
import { model_context, step_part } from "../models/models-state";
import { select_setting_provider, set_setting_value, type ChannelFormState } from "../steps";
import { instance_records } from "../store";
import { activeInstanceScope } from "../wizard/connection";
import { clean_log_line } from "../wizard/install-run";
import type { InstanceRecord } from "../store/records";
import { fill_channel_form_from_record } from "./channel-form";
import {
  create_login_store,
  follow_login_link,
  follow_selected_channel,
  logout_channel,
  new_markers,
  reset_logins,
  run_selected_channel_manual_login,
  start_qr_login,
  take_plugin_log,
  wait_qr_login,
  type ChannelLoginsState,
  type LoginContext,
} from "./logins";
import { paint_frames, save_channel } from "./save";

export const channel_form: Store<ChannelFormState> = step_part("channel");
export const channel_logins: Store<ChannelLoginsState> = create_login_store(DefaultChannelProvider.id);
const markers = new_markers();

function open_record(): InstanceRecord | undefined {
  const card = app_state.get().openInstance;
  return card ? find_card_record(instance_records.get(), card) : undefined;
}

export function channel_context(): LoginContext {
  const models = model_context();
  return {
    form: channel_form,
    logins: channel_logins,
    markers,
    target: models.target,
    openRecord: open_record,
    closeDialog: () => close_add_channel_dialog(),
    paint: paint_frames,
    scope: activeInstanceScope,
    localWindows: () => !models.target() && (navigator.platform ?? "").toLowerCase().includes("win"),
    cleanLine: clean_log_line,
  };
}

// The plugin's install log is heard from the moment this area is first loaded, and the Weixin QR is
// drawn whenever the login link changes.
if (bridge_available()) onChannelPluginLog((payload) => take_plugin_log(channel_context(), payload));
follow_login_link(channel_logins);

/** The wizard's channel list and the dialog's select: another channel, a clean save and login state. */
export function pick_channel(channelId: string): void {
  channel_form.update((state) => select_setting_provider(state, channelId));
  follow_selected_channel(channel_context(), channelId);
}

export function edit_value(key: string, value: string): void {
  channel_form.update((state) => set_setting_value(state, state.selectedProviderId, key, value));
}

/** "Add Channel" of the tab (the default channel) or a click on an overview card (that channel). */
export function open_add_channel_dialog(channelId: string = DefaultChannelProvider.id): void {
  channel_form.update((state) => ({ ...select_setting_provider(state, channelId), showAddChannelDialog: true }));
  reset_logins(channel_context(), channelId);
}

export function close_add_channel_dialog(): void {
  channel_form.update((state) => ({ ...state, showAddChannelDialog: false }));
  reset_logins(channel_context(), channel_form.get().selectedProviderId);
}

/** The form filled from the open record (a change of the open instance). */
export function fill_channel_from_record(record: InstanceRecord | undefined): void {
  channel_form.update((state) => fill_channel_form_from_record(state, record));
  reset_logins(channel_context(), channel_form.get().selectedProviderId);
}

export const channel_actions = {
  save: (closeDialog: boolean) => save_channel(channel_context(), { closeDialog }),
  generate_qr: () => start_qr_login(channel_context(), channel_form.get().selectedProviderId),
  check_binding: () => wait_qr_login(channel_context(), channel_form.get().selectedProviderId),
  logout: () => logout_channel(channel_context(), channel_form.get().selectedProviderId),
  manual_login: () => run_selected_channel_manual_login(channel_context()),
};
