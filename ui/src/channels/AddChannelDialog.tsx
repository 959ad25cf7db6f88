import { ChannelProvidersInDisplayOrder } from "../catalog/channels-tools";
import { Dialog } from "../common/Dialog";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { ChannelCard, use_channel_blocked } from "./ChannelCard";
import { channel_actions, channel_form, close_add_channel_dialog, pick_channel } from "./channel-state";

/** "Add Channel": a channel type and its card; it closes itself after a successful save. */
export function AddChannelDialog() {
  const { t } = useLanguage();
  const state = use_store(channel_form);
  const blocked = use_channel_blocked();
  const saving = state.saveState === "saving";
  return (
    <Dialog
      id="add-channel-dialog"
      className="wide"
      title={t("app.add_channel")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: close_add_channel_dialog, disabled: saving, id: "add-channel-cancel" },
        {
          label: saving ? t("app.saving") : t("app.add_channel"),
          role: "primary",
          onPress: () => void channel_actions.save(true),
          disabled: saving || blocked,
          id: "add-channel-submit",
        },
      ]}
    >
      <p>{t("app.select_a_channel_provider_then_configure_the_channel_object_and_connection_settings")}</p>
      <label className="field">
        <span>{t("app.channel_type")}</span>
        <select id="channel-type-select" value={state.selectedProviderId} onChange={(event) => pick_channel(event.target.value)}>
          {ChannelProvidersInDisplayOrder.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {t(entry.label)}
            </option>
          ))}
        </select>
      </label>
      <ChannelCard />
    </Dialog>
  );
}
