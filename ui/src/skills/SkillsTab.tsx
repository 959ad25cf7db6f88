import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { MossketTokenDialog } from "./MossketTokenDialog";
import { skill_categories } from "./skill-list";
import { open_token_dialog } from "./skills-actions";
import { SkillsGrid, SkillsNote, SkillsSearch } from "./SkillsGrid";
import { skills_form, workspace_skills_context } from "./skills-state";
import "./skills.css";

/** The header's count of installed skills. */
export function SkillsHeaderExtras() {
  const { t } = useLanguage();
  const state = use_store(skills_form);
  return (
    <span className="header-count" id="skills-count">
      {t("app.skills_installed_count").replace("{count}", String(state.installedSkillIds.length))}
    </span>
  );
}

/** The Skills tab: search, the registry token, categories, the note and the cards. */
export function SkillsTab() {
  const { t } = useLanguage();
  const state = use_store(skills_form);
  const context = workspace_skills_context();
  return (
    <section className="skills-tab" id="skills-tab">
      <SkillsSearch context={context}>
        <button type="button" className="button" id="skills-token" onClick={() => void open_token_dialog(context)}>
          {t("app.configure_mossket_token")}
        </button>
      </SkillsSearch>
      <div className="skill-categories" role="group" aria-label={t("app.categories")}>
        {skill_categories().map((category) => (
          <button
            key={category.id}
            type="button"
            data-category={category.id}
            className={`category-tag${state.selectedCategory === category.id ? " selected" : ""}`}
            aria-pressed={state.selectedCategory === category.id}
            onClick={() => skills_form.update((current) => ({ ...current, selectedCategory: category.id }))}
          >
            {t(category.label)}
          </button>
        ))}
      </div>
      <SkillsNote context={context} />
      <SkillsGrid context={context} />
      {state.tokenDialog.open && <MossketTokenDialog context={context} />}
    </section>
  );
}
