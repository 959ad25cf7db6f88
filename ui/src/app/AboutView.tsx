import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { app_state } from "./app-state";

/** "v" and the version, or "N/A" when the shell did not tell it. */
export function version_text(version: string): string {
  return version === "N/A" ? "N/A" : `v${version}`;
}

export default function AboutView() {
  const { t } = useLanguage();
  const { appVersion } = use_store(app_state);
  return (
    <section className="panel about" id="about-view">
      <h1>{t("app.about")}</h1>
      <p>
        {t(
          "app.tessoran_studio_is_a_local_first_control_console_for_tessoran_it_gives_you_a_visual_workflow_for_installation_model_channel_setup_skills_and_web_tools_security_checks_and_backup_restore",
        )}
      </p>
      <p>
        {t(
          "app.it_s_designed_for_solo_builders_and_small_teams_who_want_the_flexibility_of_tessoran_cli_with_a_clearer_more_reliable_day_to_day_operations_experience",
        )}
      </p>
      <footer className="about-footer">
        {t("app.version")} <span id="about-version">{version_text(appVersion)}</span>
      </footer>
    </section>
  );
}
