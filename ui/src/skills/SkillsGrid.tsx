import type { ReactNode } from "react";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { apply_skill, type SkillsContext } from "./skills-actions";
import { visible_skills } from "./skill-list";
import { SkillCard } from "./SkillCard";

/** The search field with its Filters button, the note, and the cards; shared by the tab and the step. */
export function SkillsSearch({ context, children }: { context: SkillsContext; children?: ReactNode }) {
  const { t } = useLanguage();
  const state = use_store(context.form);
  return (
    <div className="skills-toolbar">
      <input
        id="skills-search"
        type="search"
        className="skills-search"
        aria-label={t("app.search_skills_capabilities_or_authors")}
        placeholder={t("app.search_skills_capabilities_or_authors")}
        value={state.search}
        onChange={(event) => {
          const search = event.target.value;
          context.form.update((current) => ({ ...current, search }));
        }}
      />
      <button type="button" className="button" id="skills-filters">
        {t("app.filters")}
      </button>
      {children}
    </div>
  );
}

export function SkillsNote({ context }: { context: SkillsContext }) {
  const state = use_store(context.form);
  if (!state.note) return null;
  return (
    <p id="skills-note" className={`note skills-note${state.syncState === "error" ? " error" : ""}`} data-state={state.syncState} aria-live="polite">
      {state.note}
    </p>
  );
}

export function SkillsGrid({ context }: { context: SkillsContext }) {
  const { t, language } = useLanguage();
  const state = use_store(context.form);
  const skills = visible_skills(state, t, language);
  return (
    <div className="skills-grid" id="skills-grid">
      {skills.map((entry) => (
        <SkillCard key={entry.id} entry={entry} state={state} onApply={(id) => void apply_skill(context, id)} />
      ))}
    </div>
  );
}
