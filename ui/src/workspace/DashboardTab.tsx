import { startTransition, useEffect, useRef } from "react";
import { relative_time_text } from "../common/relative-time";
import { create_store, use_store } from "../common/store";
import { Token, TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { register_tab_module, type TabViewProps } from "./tab-registry";
import {
  alert_count_text,
  alerts_shown,
  first_loading,
  gateway_line,
  installed_skills_count,
  model_card_value,
  offered_update,
  service_word,
  shown_channel_label,
  skills_loading,
  token_day,
  token_total,
  tone_class,
  version_line,
} from "./dashboard-display";
import { DASHBOARD_FAILED_KEY, dashboard_state, refresh_dashboard, refresh_system_health } from "./dashboard-state";
import { open_upgrade_dialog, upgrade_dialog, upgrades_running } from "./upgrade";
import { shown_text } from "./shown-text";
import { UpgradeDialog } from "./UpgradeDialog";
import { select_tab } from "./workspace-controller";

const PERMISSION_KEYS: Readonly<Record<string, string>> = { DISABLED: "app.disabled", UNAVAILABLE: "app.unavailable" };
const permission_label = (permission: string) => PERMISSION_KEYS[permission] ?? permission;

/** The token help bubble; closed on every change of the open instance. */
export const token_help_open = create_store(false);

const go_to = (tab: "security" | "skills") => startTransition(() => select_tab(tab));

function TokenHelp() {
  const { t } = useLanguage();
  const open = use_store(token_help_open);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) token_help_open.update(() => false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") token_help_open.update(() => false);
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  return (
    <span className="help" ref={box}>
      <button
        type="button"
        id="token-help-button"
        className="help-button"
        aria-label={t("app.token_stats_help_button")}
        aria-expanded={open}
        aria-controls="token-help"
        onClick={() => token_help_open.update((value) => !value)}
      >
        ?
      </button>
      {open && (
        <span id="token-help" role="tooltip" className="help-bubble">
          {t("app.token_stats_help_tip")}
        </span>
      )}
    </span>
  );
}

function ServiceCard({ recordId }: { recordId: string | undefined }) {
  const { t } = useLanguage();
  const view = use_store(dashboard_state);
  const running = use_store(upgrades_running);
  const word = service_word(view);
  const update = offered_update(view);
  const upgrading = recordId !== undefined && running.has(recordId);
  return (
    <article className="dash-card" id="service-card">
      <header className="dash-card-head">
        <h3>{t("app.service_status")}</h3>
        <button
          type="button"
          id="service-refresh"
          className="icon-button"
          aria-label={`${t("app.refresh")} ${t("app.service_status")}`}
          aria-busy={view.busy}
          disabled={view.busy}
          onClick={() => void refresh_dashboard({ silent: false })}
        >
          <span className={view.busy ? "spinning" : undefined} aria-hidden="true">
            ↻
          </span>
        </button>
      </header>
      <p className={`service-word tone-${word.tone}`} id="service-word" data-tone={word.tone}>
        <span className="dot" aria-hidden="true">
          ●
        </span>{" "}
        {t(word.text)}
      </p>
      <p id="gateway-line">{t(gateway_line(view))}</p>
      <p id="version-line">
        <TokenText text={t(version_line(view))} />
      </p>
      {update && (
        <button type="button" id="update-button" className="button button-primary" disabled={upgrading} onClick={open_upgrade_dialog}>
          {t("app.update_available")} v{update}
        </button>
      )}
      {upgrading && (
        <p className="note" id="upgrade-still-running">
          {t("app.the_upgrade_is_still_running_its_result_shows_here_when_it_ends")}
        </p>
      )}
    </article>
  );
}

function ModelCard() {
  const { t } = useLanguage();
  const view = use_store(dashboard_state);
  const channel = model_card_value(view.data.activeChannel, view);
  return (
    <article className="dash-card" id="model-card">
      <header className="dash-card-head">
        <h3>
          <span aria-hidden="true">✣</span> {t("app.default_model")}
        </h3>
      </header>
      <p className="dash-value" id="active-model">
        <TokenText text={t(model_card_value(view.data.activeModel, view))} />
      </p>
      <p>
        {t("app.active_channel")}: <span id="active-channel">{t(channel === "N/A" ? channel : shown_channel_label(channel))}</span>
      </p>
      <p id="latency-line">
        {t("app.latency")}: {view.data.latencyMs !== null ? `${view.data.latencyMs}ms` : "N/A"}
      </p>
    </article>
  );
}

function TokenCard() {
  const { t, language } = useLanguage();
  const view = use_store(dashboard_state);
  return (
    <article className="dash-card" id="token-card">
      <header className="dash-card-head">
        <h3>{t("app.token_stats")}</h3>
        <TokenHelp />
      </header>
      <p className="dash-value" id="tokens-total">
        {t(token_total(view, language))}
      </p>
      <p id="tokens-today">
        {t("app.today")}: {t(token_day(view.data.tokensToday, view, language))}
      </p>
      <p id="tokens-yesterday">
        {t("app.yesterday")}: {t(token_day(view.data.tokensYesterday, view, language))}
      </p>
    </article>
  );
}

function HealthPanel() {
  const { t } = useLanguage();
  const view = use_store(dashboard_state);
  const rows: [string, string, number][] = [
    ["cpu", "app.cpu_usage", view.health.cpuUsage],
    ["ram", "app.ram_utilization", view.health.ramUsage],
    ["disk", "app.disk_storage", view.health.diskUsage],
  ];
  const placeholders = view.health.lastUpdatedMs === null && view.healthBusy;
  return (
    <section className="panel dash-panel" id="health-panel">
      <header className="dash-card-head">
        <h2>{t("app.system_health")}</h2>
        <button
          type="button"
          id="health-refresh"
          className="icon-button"
          aria-label={`${t("app.refresh")} ${t("app.system_health")}`}
          aria-busy={view.healthBusy}
          disabled={view.healthBusy}
          onClick={() => void refresh_system_health({ silent: false })}
        >
          <span className={view.healthBusy ? "spinning" : undefined} aria-hidden="true">
            ↻
          </span>
        </button>
      </header>
      {view.healthStatus === "error" && view.healthMessage && (
        <p className="message error" id="health-message">
          <TokenText text={shown_text(view.healthMessage, t)} />
        </p>
      )}
      {placeholders
        ? [0, 1, 2].map((index) => <div key={index} className="placeholder-row" aria-busy="true" />)
        : rows.map(([id, label, value]) => (
            <div key={id} className="health-row" data-health={id}>
              <span>{t(label)}</span>
              <span className="health-value">{`${Math.round(value * 10) / 10}%`}</span>
              <div className="bar" aria-hidden="true">
                <div className="bar-fill" style={{ width: `${value}%` }} />
              </div>
            </div>
          ))}
    </section>
  );
}

function AlertsPanel() {
  const { t, language } = useLanguage();
  const view = use_store(dashboard_state);
  const shown = alerts_shown(view);
  return (
    <section className="panel dash-panel" id="alerts-panel" data-alerts={shown}>
      <header className="dash-card-head">
        <h2>{t("app.security_alerts")}</h2>
        <button
          type="button"
          id="alerts-count"
          className={`count-button${shown === "unread" ? " tone-neutral" : ""}`}
          aria-busy={shown === "loading"}
          onClick={() => go_to("security")}
        >
          {alert_count_text(view, language, t("app.active"))}
        </button>
      </header>
      {shown === "loading" ? (
        [0, 1, 2, 3].map((index) => <div key={index} className="placeholder-row" aria-busy="true" />)
      ) : shown === "unread" ? (
        // Why there is no count: the Security tab gives the failure in full.
        <p className="message error" id="dashboard-alerts-unread">
          {t(DASHBOARD_FAILED_KEY)}
        </p>
      ) : shown === "none" ? (
        <div className="alert-row tone-neutral">
          <span>{t("app.no_security_issues")}</span>
          <span className="muted">{t("app.synced_now")}</span>
        </div>
      ) : (
        <ul className="alert-list" id="dashboard-alerts">
          {view.data.alerts.map((alert) => (
            <li key={alert.id} className={`alert-row ${tone_class(alert.tone)}`} data-alert-id={alert.id}>
              <span>{t(alert.title)}</span>
              <span className="muted">{relative_time_text(alert.timestampMs, language)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function SkillsPanel() {
  const { t, language } = useLanguage();
  const view = use_store(dashboard_state);
  const loading = skills_loading(view);
  const skills = view.data.installedSkills;
  return (
    <section className="panel dash-panel" id="skills-panel">
      <header className="dash-card-head">
        <h2>{t("app.installed_skills")}</h2>
        <button type="button" id="manage-skills" className="button" aria-busy={loading} onClick={() => go_to("skills")}>
          {t("app.manage_all_skills")}
        </button>
      </header>
      <table className="skills-table" id="installed-skills">
        <thead>
          <tr>
            <th>{t("app.skill_name")}</th>
            <th>{t("app.version").toUpperCase()}</th>
            <th>{t("app.permissions")}</th>
            <th>{t("app.last_active")}</th>
            <th>{t("app.actions")}</th>
          </tr>
        </thead>
        <tbody>
          {loading ? (
            <tr>
              <td colSpan={5}>{t("app.loading")}</td>
            </tr>
          ) : skills.length === 0 ? (
            <tr>
              <td colSpan={5}>{t("app.no_installed_skills_detected")}</td>
            </tr>
          ) : (
            skills.map((skill) => (
              <tr key={skill.id} data-skill-id={skill.id}>
                <td>
                  <TokenText text={skill.name} />
                </td>
                <td>
                  <Token text={skill.version || "N/A"} />
                </td>
                <td>
                  {(skill.permissions.length > 0 ? skill.permissions : ["READY"]).map((permission) => (
                    <span key={permission} className={`chip chip-${permission.toLowerCase()}`}>
                      {t(permission_label(permission))}
                    </span>
                  ))}
                </td>
                <td>{relative_time_text(skill.lastActiveMs, language)}</td>
                <td>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${t("app.manage_all_skills")}: ${skill.name}`}
                    onClick={() => go_to("skills")}
                  >
                    ⚙
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      <p id="installed-skills-count">
        {language === "zh-CN" ? "已安装技能: " : "Installed skills: "}
        {loading ? t("app.loading") : installed_skills_count(view)}
      </p>
    </section>
  );
}

/** The Dashboard tab: the three cards, health and alerts, the installed skills, the upgrade dialog. */
export function DashboardTab({ record }: TabViewProps) {
  const view = use_store(dashboard_state);
  const dialog = use_store(upgrade_dialog);
  return (
    <div className="dashboard" id="dashboard-tab" aria-busy={first_loading(view) && view.busy}>
      <div className="dash-cards">
        <ServiceCard recordId={record?.id} />
        <ModelCard />
        <TokenCard />
      </div>
      <div className="dash-panels">
        <HealthPanel />
        <AlertsPanel />
      </div>
      <SkillsPanel />
      {dialog && <UpgradeDialog dialog={dialog} recordId={record?.id} />}
    </div>
  );
}

register_tab_module({
  name: "dashboard-view",
  reset: () => token_help_open.update(() => false),
  views: { dashboard: { View: DashboardTab } },
});
