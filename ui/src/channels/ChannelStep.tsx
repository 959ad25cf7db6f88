import { ChannelProvidersInDisplayOrder } from "../catalog/channels-tools";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { ChannelCard } from "./ChannelCard";
import { channel_form, pick_channel } from "./channel-state";
import "./channels.css";

const BADGE: Record<string, string> = { success: "✓", error: "!" };

/** The wizard's Channel step: the channel list and the card; the wizard's Finish keeps what it holds. */
export default function ChannelStep() {
  const { t } = useLanguage();
  const state = use_store(channel_form);
  return (
    <div className="channel-step">
      <nav className="channel-list" aria-label={t("app.channel_type")}>
        <h4>{t("app.channel_type")}</h4>
        {ChannelProvidersInDisplayOrder.map((entry) => {
          const status = state.providerStatus[entry.id] ?? "pending";
          return (
            <button
              key={entry.id}
              type="button"
              data-channel={entry.id}
              className={`provider-item ${entry.id === state.selectedProviderId ? "selected" : ""}`}
              aria-pressed={entry.id === state.selectedProviderId}
              onClick={() => pick_channel(entry.id)}
            >
              <span>{t(entry.label)}</span>
              <span className={`provider-badge ${status}`}>{BADGE[status] ?? "○"}</span>
            </button>
          );
        })}
      </nav>
      <ChannelCard />
    </div>
  );
}
