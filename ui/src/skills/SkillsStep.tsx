import { useEffect } from "react";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { wizard_state } from "../wizard/wizard-state";
import { installed_percent, skill_categories } from "./skill-list";
import { load_skills } from "./skills-actions";
import { SkillsGrid, SkillsNote, SkillsSearch } from "./SkillsGrid";
import { skills_form, wizard_skills_context } from "./skills-state";
import { SkillCatalog } from "../catalog/skills";
import "./skills.css";

export const WIZARD_LOAD_DELAY_MS = 80;

/** The wizard's Skills step: categories and the installed count beside the search and the cards. */
export default function SkillsStep() {
  const { t } = useLanguage();
  const state = use_store(skills_form);
  const { installType } = use_store(wizard_state);
  const context = wizard_skills_context();
  // Shortly after the step shows, and again when the install type changes while it shows.
  useEffect(() => {
    const timer = setTimeout(() => void load_skills(wizard_skills_context()), WIZARD_LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [installType]);
  const total = SkillCatalog.length + state.runtimeSkills.length;
  const installed = state.installedSkillIds.length;
  const percent = installed_percent(installed, total);
  return (
    <div className="skills-step">
      <aside className="skills-side">
        <nav className="channel-list" aria-label={t("app.categories")}>
          <h4>{t("app.categories")}</h4>
          {skill_categories().map((category) => (
            <button
              key={category.id}
              type="button"
              data-category={category.id}
              className={`provider-item${state.selectedCategory === category.id ? " selected" : ""}`}
              aria-pressed={state.selectedCategory === category.id}
              onClick={() => skills_form.update((current) => ({ ...current, selectedCategory: category.id }))}
            >
              <span>
                <span className="category-icon" aria-hidden="true">
                  {category.icon}
                </span>
                {t(category.label)}
              </span>
            </button>
          ))}
        </nav>
        <section className="installed-card" id="skills-installed-card">
          <h5>{t("app.installed_skills")}</h5>
          <p className="installed-count">
            {installed} / {total}
          </p>
          <div className="installed-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <span style={{ width: `${percent}%` }} />
          </div>
          <p className="hint">{t("app.install_and_remove_apply_directly_to_tessoran_in_real_time")}</p>
        </section>
      </aside>
      <div className="skills-main">
        <SkillsSearch context={context} />
        <SkillsNote context={context} />
        <SkillsGrid context={context} />
      </div>
    </div>
  );
}
