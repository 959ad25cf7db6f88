import type { KeyboardEvent } from "react";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import type { InstanceRecord } from "../store/records";
import { AddChannelDialog } from "./AddChannelDialog";
import { channel_form, open_add_channel_dialog } from "./channel-state";
import { overview_cards } from "./overview";
import "./channels.css";

const STATUS_TEXT: Record<string, string> = { success: "app.configured", error: "app.error", pending: "app.pending" };

/** The header's count of channels and its "Add Channel". */
export function ChannelHeaderExtras({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(channel_form);
  const count = overview_cards(record, state.providerStatus).length;
  return (
    <>
      <span className="header-count" id="channel-count">
        {count}
        {t("app.channels_count_suffix")}
      </span>
      <button type="button" id="channel-add" className="button button-primary" onClick={() => open_add_channel_dialog()}>
        {t("app.add_channel")}
      </button>
    </>
  );
}

/** The configured channels of the open instance, one card each. */
export function ChannelTab({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(channel_form);
  const cards = overview_cards(record, state.providerStatus);
  const open = (channelId: string) => open_add_channel_dialog(channelId);
  const onKey = (event: KeyboardEvent, channelId: string) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    open(channelId);
  };
  return (
    <section className="channel-tab" id="channel-tab">
      {cards.length === 0 ? (
        <div className="empty-state">
          <h3>{t("app.no_configured_channels_yet")}</h3>
          <p>{t("app.add_your_first_channel_to_start_receiving_messages")}</p>
        </div>
      ) : (
        <div className="overview-cards">
          {cards.map((card) => (
            <article
              key={card.channel.id}
              className={`overview-card ${card.status}`}
              data-channel={card.channel.id}
              role="button"
              tabIndex={0}
              onClick={() => open(card.channel.id)}
              onKeyDown={(event) => onKey(event, card.channel.id)}
            >
              <header>
                <span className="channel-icon" aria-hidden="true">
                  {card.channel.icon}
                </span>
                <h4>{t(card.channel.label)}</h4>
                <span className={`pill status-${card.status}`}>{t(STATUS_TEXT[card.status] ?? "app.pending")}</span>
              </header>
              <p className="muted">{t(card.channel.description)}</p>
              {card.channel.docsUrl && (
                <a href={card.channel.docsUrl} target="_blank" rel="noreferrer" className="docs-link" onClick={(event) => event.stopPropagation()}>
                  {t("app.provider_docs")}
                </a>
              )}
              <dl>
                {card.botName && (
                  <>
                    <dt>{t("app.bot_name")}</dt>
                    <dd>
                      <TokenText text={card.botName} />
                    </dd>
                  </>
                )}
                <dt>{t("app.channel_conversation_id")}</dt>
                <dd>
                  <TokenText text={card.conversation || t("app.n_a")} />
                </dd>
                <dt>{t("app.bound_agents")}</dt>
                <dd>
                  <TokenText text={card.boundAgents.length ? card.boundAgents.join(", ") : t("app.unbound")} />
                </dd>
                {(card.identifier ?? card.summary) && (
                  <>
                    <dt>{t((card.identifier ?? card.summary)!.label)}</dt>
                    <dd className="overview-value">
                      <TokenText text={(card.identifier ?? card.summary)!.value} />
                    </dd>
                  </>
                )}
              </dl>
              {!card.identifier && !card.summary && <p className="hint">{t("app.channel_card_click_to_edit_details")}</p>}
            </article>
          ))}
        </div>
      )}
      {state.showAddChannelDialog && <AddChannelDialog />}
    </section>
  );
}
