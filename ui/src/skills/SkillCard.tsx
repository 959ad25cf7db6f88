import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import type { SkillsState } from "../steps";
import { skill_title, type SkillEntry } from "./skill-list";

/** One skill: its title and tags, description, message and the Install or Remove button. */
export function SkillCard({ entry, state, onApply }: { entry: SkillEntry; state: SkillsState; onApply: (id: string) => void }) {
  const { t } = useLanguage();
  const installed = state.installedSkillIds.includes(entry.id);
  const busy = state.busySkillId === entry.id;
  const status = state.statusBySkillId[entry.id] ?? "pending";
  const message = state.messages[entry.id] ?? "";
  const label = busy
    ? installed
      ? "app.removing"
      : "app.installing"
    : installed
      ? "app.remove"
      : "app.install";
  return (
    <article className={`skill-card${installed ? " installed" : ""}`} data-skill={entry.id} data-status={status}>
      <header>
        {entry.mossketRuntime && (
          <span className="skill-icon" aria-hidden="true">
            {entry.icon}
          </span>
        )}
        <h4>{skill_title(entry, t)}</h4>
        <span className="skill-tags">
          {entry.recommended && <span className="pill tag-recommended">{t("app.recommended")}</span>}
          {installed && <span className="pill tag-installed">{t("app.installed")}</span>}
        </span>
      </header>
      <p className="muted skill-description">
        <TokenText text={entry.mossketRuntime ? `${t("app.mossket_runtime_skill_slug")}: ${entry.tessoranSkillKey}` : t(entry.description)} />
      </p>
      <footer>
        {message && (
          <p className={`message skill-message ${status === "error" ? "error" : ""}`} aria-live="polite">
            <TokenText text={message} />
          </p>
        )}
        <button
          type="button"
          className={`button skill-action${installed && !busy ? "" : " button-primary"}`}
          data-action={installed ? "remove" : "install"}
          disabled={busy}
          aria-busy={busy}
          onClick={() => onApply(entry.id)}
        >
          {t(label)}
        </button>
      </footer>
    </article>
  );
}
