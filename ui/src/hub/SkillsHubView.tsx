import { useEffect } from "react";
import type { MossketSkillSearchResult } from "../api";
import { MOSSKET_SKILLS_BY_DOWNLOADS_URL, mossket_skill_url } from "../catalog/endpoints";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import type { UiLanguage } from "../i18n/language";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import {
  available_instances,
  choose_target,
  follow_hub_target,
  hub_install_skill,
  hub_search,
  hub_state,
  set_hub_query,
  type HubMessage,
} from "./hub-state";

// The target follows its rule from the first time the hub is shown until the interface ends.
let following = false;

function instance_label(record: InstanceRecord, t: (text: string) => string): string {
  const name = record.brox?.name?.trim() || t(record.card?.title ?? "");
  const where = record.installType === "vps" ? record.connection?.host || record.card?.ip || "" : t("app.local_machine");
  return `${name} · ${where}`;
}

function updated_text(ms: number | null | undefined, language: UiLanguage): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return "N/A";
  return new Date(ms).toLocaleDateString(language === "zh-CN" ? "zh-CN" : "en-US");
}

function ResultCard({ result, hasTarget }: { result: MossketSkillSearchResult; hasTarget: boolean }) {
  const { t, language } = useLanguage();
  const { installingSlug } = use_store(hub_state);
  const installing = installingSlug === result.slug;
  const label = installing
    ? "app.installing"
    : result.installed
      ? "app.installed"
      : hasTarget
        ? "app.install"
        : "app.select_instance";
  return (
    <article className="skill-result" data-slug={result.slug}>
      <header>
        <h3>{result.displayName}</h3>
        {result.installed && <span className="badge badge-installed">{t("app.installed")}</span>}
      </header>
      <p className="skill-slug">{result.slug}</p>
      <p className="skill-meta">
        {t("app.updated_at")} {updated_text(result.updatedAtMs, language)}
        {result.version ? <span className="skill-version"> v{result.version}</span> : null}
      </p>
      <p className="skill-summary">{result.summary || t("app.no_skill_summary_available")}</p>
      <footer>
        <a href={mossket_skill_url(result.slug)} target="_blank" rel="noreferrer">
          {t("app.open_in_browser")}
        </a>
        <button
          type="button"
          className="button button-primary skill-install"
          disabled={installing || result.installed || !hasTarget || installingSlug !== null}
          onClick={() => void hub_install_skill(result)}
        >
          {t(label)}
        </button>
      </footer>
    </article>
  );
}

function message_text(message: HubMessage, t: (text: string) => string): string {
  return "key" in message ? t(message.key) : message.text;
}

/** The skills hub: search the registry and install a found skill into the chosen instance. */
export default function SkillsHubView() {
  const { t } = useLanguage();
  const records = use_store(instance_records);
  const { target, query, results, searchState, message } = use_store(hub_state);
  const available = available_instances(records);

  useEffect(() => {
    if (!following) {
      following = true;
      follow_hub_target();
    }
  }, []);

  const searching = searchState === "loading";
  return (
    <section className="hub" id="skills-hub">
      <div className="panel hub-target">
        <h2>{t("app.target_tessoran")}</h2>
        <select
          id="hub-target"
          aria-label={t("app.target_tessoran")}
          value={available.length === 0 ? "" : target}
          disabled={available.length === 0}
          onChange={(event) => choose_target(event.target.value)}
        >
          {available.length === 0 ? (
            <option value="">{t("app.no_available_instances")}</option>
          ) : (
            available.map((record) => (
              <option key={record.id} value={record.id}>
                {instance_label(record, t)}
              </option>
            ))
          )}
        </select>
      </div>
      <div className="panel hub-main">
        <header className="view-header">
          <div>
            <h1>{t("app.skills")}</h1>
            <p className="subtitle">{t("app.search_mossket_skills_and_install_to_the_selected_instance")}</p>
          </div>
          <a href={MOSSKET_SKILLS_BY_DOWNLOADS_URL} target="_blank" rel="noreferrer">
            {t("app.open_in_browser")}
          </a>
        </header>
        <form
          className="hub-search"
          onSubmit={(event) => {
            event.preventDefault();
            if (!searching && query.trim()) void hub_search();
          }}
        >
          <input
            id="hub-query"
            type="search"
            value={query}
            placeholder={t("app.search_mossket_skills_placeholder")}
            aria-label={t("app.search_mossket_skills")}
            onChange={(event) => set_hub_query(event.target.value)}
          />
          <button id="hub-search" type="submit" className="button button-primary" disabled={searching || !query.trim()}>
            {t(searching ? "app.searching" : "app.search")}
          </button>
        </form>
        {available.length === 0 && !target && (
          <p className="note">{t("app.no_available_instances_for_skill_install")}</p>
        )}
        {message && (
          <p id="hub-message" className={searchState === "error" ? "message error" : "message"} role="status">
            {message_text(message, t)}
          </p>
        )}
        {results.length === 0 ? (
          <div className="empty-state">
            <h3>{t("app.search_mossket_skills")}</h3>
            <p>{t("app.enter_keywords_to_search_mossket_skills")}</p>
          </div>
        ) : (
          <div className="skill-results" id="hub-results">
            {results.map((result) => (
              <ResultCard key={result.slug} result={result} hasTarget={target !== ""} />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
