import { use_follow_end } from "../common/follow-end";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { fill_markers } from "../i18n/translate";
import { useLanguage } from "../i18n/use-language";
import { shown_log } from "./install-run";
import { INSTALL_TASK_LABELS, wizard_state } from "./wizard-state";

const TASK_ICONS = { pending: "○", active: "◔", done: "✓" } as const;

/** Step 2: the install run's progress, its six tasks and its live log. */
export function InstallStep() {
  const { t } = useLanguage();
  const { install, sync, installType, host } = use_store(wizard_state);
  const percent = install.status === "idle" ? 0 : install.progress;
  const log = shown_log(install);
  const logBox = use_follow_end<HTMLDivElement>([install.log]);
  return (
    <section className="wizard-install" data-status={install.status}>
      <div className="wizard-box wizard-progress">
        <div className="wizard-progress-head">
          <span>{t("app.overall_progress")}</span>
          <strong id="wizard-progress-value">{percent}%</strong>
        </div>
        <div className="wizard-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <div style={{ width: `${percent}%` }} />
        </div>
        <ol className="wizard-tasks" id="wizard-tasks">
          {INSTALL_TASK_LABELS.map((label, index) => {
            const status = install.tasks[index] ?? "pending";
            return (
              <li key={label} className={`wizard-task ${status}`} data-status={status}>
                <span aria-hidden="true">{TASK_ICONS[status]}</span> {t(label)}
              </li>
            );
          })}
        </ol>
      </div>
      {install.alreadyInstalled && (
        <div className={`wizard-note ${sync.state}`} id="wizard-already-installed" data-sync={sync.state}>
          <p>
            {installType === "local"
              ? t("app.this_machine_already_has_tessoran_installed_initial_setup_will_be_skipped_and_you_will_enter_the_management_dashboard_directly")
              : fill_markers(
                  t("app.cloud_server_ip_already_has_tessoran_installed_initial_setup_will_be_skipped_and_you_will_enter_the_management_dashboard_directly"),
                  { ip: host },
                )}
          </p>
          {sync.message && <p id="wizard-sync-message">{t(sync.message)}</p>}
        </div>
      )}
      <div className="wizard-box wizard-log-card">
        <h4>{t("app.installation_log")}</h4>
        <div className="wizard-log code-block" id="wizard-log" ref={logBox} role="log" aria-live="polite">
          {log.map((line, index) => (
            <div key={index} className={`log-line tone-${line.tone}`}>
              {line.timestamp ? `[${line.timestamp}] ` : ""}
              <TokenText text={t(line.text)} hint={false} />
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}
