import { Dialog } from "../common/Dialog";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import type { AgentEntry, InstanceRecord } from "../store/records";
import { configured_channels } from "./agent-rules";
import { agents_state, close_picker, confirm_picker, toggle_picked_channel } from "./agents-state";
import { useChannelLabel } from "./channel-labels";

/** The agent dialog's choice of linked channels: one checkbox per configured channel. */
export function AgentChannelPicker({ record, agents }: { record: InstanceRecord | undefined; agents: readonly AgentEntry[] }) {
  const { t } = useLanguage();
  const { pickerSelection } = use_store(agents_state);
  const label = useChannelLabel(record, agents);
  return (
    <Dialog
      id="agent-channel-picker"
      title={t("app.select_linked_channels")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: close_picker, id: "agent-picker-cancel" },
        { label: t("app.confirm_selection"), role: "primary", onPress: confirm_picker, id: "agent-picker-confirm" },
      ]}
    >
      <div className="agent-picker-list">
        {configured_channels(record).map((channelId) => (
          <label key={channelId} className="agent-check" data-channel={channelId}>
            <input type="checkbox" checked={pickerSelection.includes(channelId)} onChange={() => toggle_picked_channel(channelId)} />
            <span>{label(channelId)}</span>
          </label>
        ))}
      </div>
    </Dialog>
  );
}
