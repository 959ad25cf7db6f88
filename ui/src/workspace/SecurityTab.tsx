import { relative_time_text } from "../common/relative-time";
import { Dialog } from "../common/Dialog";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { alert_count_text, alerts_shown, tone_class } from "./dashboard-display";
import { dashboard_state, refresh_dashboard } from "./dashboard-state";
import {
  close_repair_dialog,
  confirm_repair_dialog,
  open_manual_repair_notice,
  open_security_auto_fix,
  security_state,
  type RepairDialog,
  type SecurityState,
} from "./security-state";
import { shown_text } from "./shown-text";
import { register_tab_module } from "./tab-registry";

function message_text(message: SecurityState["message"], t: (key: string) => string): string {
  if (!message) return "";
  if ("text" in message) return message.text;
  return `${t(message.key)} ${message.detail}`.trim();
}

function RepairDialogView({ dialog, running }: { dialog: RepairDialog; running: boolean }) {
  const { t } = useLanguage();
  const busyLabel = `${t("app.repairing")}...`;
  if (dialog.mode === "manual") {
    return (
      <Dialog
        id="repair-dialog"
        title={t("app.manual_repair")}
        buttons={[{ label: t("app.confirm"), role: "close", onPress: close_repair_dialog, id: "repair-confirm" }]}
      >
        <p>{t("app.manual_security_repair_notice")}</p>
      </Dialog>
    );
  }
  return (
    <Dialog
      id="repair-dialog"
      title={t("app.security_auto_fix_title")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: close_repair_dialog, disabled: running, id: "repair-cancel" },
        {
          label: running ? busyLabel : t("app.confirm"),
          role: "primary",
          onPress: confirm_repair_dialog,
          disabled: running,
          id: "repair-confirm",
        },
      ]}
    >
      <p>{t("app.security_auto_fix_warning")}</p>
    </Dialog>
  );
}

/** "Repaire All", offered while an alert can be fixed automatically. */
function SecurityHeaderExtras() {
  const { t } = useLanguage();
  const { data } = use_store(dashboard_state);
  const repair = use_store(security_state);
  if (!data.alerts.some((alert) => alert.autoFixSupported)) return null;
  const running = repair.status === "running";
  return (
    <button type="button" id="repair-all" className="button button-primary" disabled={running} onClick={() => open_security_auto_fix("all")}>
      {running && repair.repairingTarget === "all" ? `${t("app.repairing")}...` : t("app.repaire_all")}
    </button>
  );
}

/** The runtime's security findings, the dashboard's load failures and the repair. */
export function SecurityTab() {
  const { t, language } = useLanguage();
  const view = use_store(dashboard_state);
  const repair = use_store(security_state);
  const running = repair.status === "running";
  const shown = alerts_shown(view);
  const repairText = message_text(repair.message, t);
  return (
    <div className="security" id="security-tab">
      {view.status === "error" && view.message && (
        <p className="message error" id="dashboard-message" role="alert">
          {`${t(view.message.key)} ${shown_text(view.message.detail, t)}`.trim()}
        </p>
      )}
      {repairText && (
        <p className={`message${repair.status === "error" ? " error" : ""}`} id="repair-message" data-status={repair.status}>
          {repairText}
        </p>
      )}
      <section className="panel dash-panel" id="security-alerts" data-alerts={shown}>
        <header className="dash-card-head">
          <h2>{t("app.security_alerts")}</h2>
          <span className="count-chip" id="security-alert-count">
            {alert_count_text(view, language, t("app.active"))}
          </span>
        </header>
        {shown === "loading" ? (
          <p className="note" id="security-scanning">
            {t("app.running_security_scan")}
          </p>
        ) : shown === "unread" ? null : shown === "none" ? (
          <p className="note" id="security-none">
            {t("app.no_security_issues")}
          </p>
        ) : (
          <ul className="alert-list">
            {view.data.alerts.map((alert) => (
              <li key={alert.id} className={`alert-row security-row ${tone_class(alert.tone)}`} data-alert-id={alert.id} data-tone={alert.tone}>
                <div className="alert-text">
                  <strong>{t(alert.title)}</strong>
                  <p>{t(alert.detail)}</p>
                  <span className="muted">{relative_time_text(alert.timestampMs, language)}</span>
                </div>
                {alert.autoFixSupported ? (
                  <button type="button" className="button button-primary repair-button" disabled={running} onClick={() => open_security_auto_fix(alert.id)}>
                    {running ? `${t("app.repairing")}...` : t("app.repaired")}
                  </button>
                ) : (
                  <button type="button" className="button manual-button" onClick={open_manual_repair_notice}>
                    {t("app.manual_repair")}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>
      {repair.dialog && <RepairDialogView dialog={repair.dialog} running={running} />}
    </div>
  );
}

register_tab_module({
  name: "security-view",
  views: {
    security: {
      View: SecurityTab,
      HeaderExtras: SecurityHeaderExtras,
      refresh: () => refresh_dashboard({ silent: false }),
    },
  },
});
