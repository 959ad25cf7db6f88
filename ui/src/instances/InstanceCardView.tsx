import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { ask_delete, close_gear_menu, open_instance, toggle_gear_menu } from "../app/actions";
import { relative_time_text } from "../common/relative-time";
import { use_now } from "../common/use-now";
import { useLanguage } from "../i18n/use-language";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { card_texts } from "./card-text";

interface Props {
  card: InstanceCard;
  record: InstanceRecord | undefined;
  menuOpen: boolean;
}

const THEMES = new Set(["leaf", "server", "globe"]);

function is_press(event: KeyboardEvent) {
  return event.key === "Enter" || event.key === " ";
}

export function InstanceCardView({ card, record, menuOpen }: Props) {
  const { t, language } = useLanguage();
  const now = use_now();
  const gear = useRef<HTMLButtonElement>(null);
  const menuItem = useRef<HTMLButtonElement>(null);
  const texts = card_texts(card, record);
  const theme = THEMES.has(card.theme) ? card.theme : "leaf";
  const titleId = `card-title-${card.id}`;
  const checked =
    typeof card.lastStatusCheckAt === "number"
      ? `${t("app.checked")} ${relative_time_text(card.lastStatusCheckAt, language, now)}`
      : t("app.checking");

  useEffect(() => {
    if (menuOpen) menuItem.current?.focus();
  }, [menuOpen]);

  const open = () => open_instance(card);
  const keep_inside = (event: MouseEvent) => event.stopPropagation();

  return (
    <article
      className={`instance-card theme-${theme}`}
      data-card-id={card.id}
      tabIndex={0}
      aria-labelledby={titleId}
      onClick={open}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && is_press(event)) {
          event.preventDefault();
          open();
        }
      }}
    >
      <div className="card-cover">
        <span className="card-status-label">{t(texts.statusLabel)}</span>
        <span className="card-id">
          {t("app.id")}: {card.id}
        </span>
      </div>
      <div className="card-body">
        <h2 className="card-title" id={titleId}>
          {t(card.title)}
        </h2>
        <p className="card-status">
          <span className={`status-dot${texts.online && !texts.uninstalled ? " online" : ""}`} aria-hidden="true" />
          {t("app.status")} <strong>{t(texts.statusLabel)}</strong>
        </p>
        <p className="card-checked">{checked}</p>
        <p className="card-host">🧩 {texts.host}</p>
        <p className="card-location">📍 {t(card.location)}</p>
      </div>
      <div className="card-actions" data-gear-for={card.id}>
        <button
          type="button"
          className="button button-primary card-action"
          onClick={(event) => {
            keep_inside(event);
            open();
          }}
        >
          {t(texts.actionLabel)}
        </button>
        <button
          ref={gear}
          type="button"
          className="button gear-button"
          aria-label={t("app.settings")}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={(event) => {
            keep_inside(event);
            toggle_gear_menu(card.id);
          }}
        >
          ⚙
        </button>
        {menuOpen && (
          <div
            className="gear-menu"
            role="menu"
            onClick={keep_inside}
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.preventDefault();
                close_gear_menu();
                gear.current?.focus();
              }
            }}
          >
            <button ref={menuItem} type="button" role="menuitem" className="menu-item" onClick={() => ask_delete(card)}>
              {t("app.delete")}
            </button>
          </div>
        )}
      </div>
    </article>
  );
}
