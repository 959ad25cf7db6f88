import logoUrl from "../assets/tessoran_studio_logo.png";
import { use_store } from "../common/store";
import { UI_LANGUAGE_OPTIONS, is_ui_language } from "../i18n/language";
import { set_ui_language, useLanguage } from "../i18n/use-language";
import { press_all_broxs, show_view } from "./actions";
import { app_state, type View } from "./app-state";

const NAVIGATION: readonly { view: View; label: string; id: string }[] = [
  { view: "instances", label: "app.all_broxs", id: "nav-instances" },
  { view: "logs", label: "app.skills", id: "nav-skills" },
  { view: "about", label: "app.about", id: "nav-about" },
];

export function TopBar() {
  const { language, t } = useLanguage();
  const { view } = use_store(app_state);
  return (
    <header className="top-bar">
      <div className="brand">
        <img className="brand-logo" src={logoUrl} alt="" width={32} height={32} />
        <span className="brand-name">{t("app.tessoran")}</span>
      </div>
      <nav className="top-nav">
        {NAVIGATION.map((item) => (
          <button
            key={item.view}
            id={item.id}
            type="button"
            className={`nav-button${view === item.view ? " active" : ""}`}
            aria-current={view === item.view ? "page" : undefined}
            onClick={() => (item.view === "instances" ? press_all_broxs() : show_view(item.view))}
          >
            {t(item.label)}
          </button>
        ))}
      </nav>
      <label className="language">
        <span>{t("app.language")}</span>
        <select
          id="language-select"
          value={language}
          onChange={(event) => {
            const next = event.target.value;
            if (is_ui_language(next)) void set_ui_language(next);
          }}
        >
          {UI_LANGUAGE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
    </header>
  );
}
