import { Dialog, type DialogButton } from "../common/Dialog";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { shown_text } from "./shown-text";
import {
  close_upgrade_and_refresh,
  close_upgrade_dialog,
  open_backup_from_upgrade,
  run_runtime_upgrade,
  upgrades_running,
  type UpgradeDialogState,
} from "./upgrade";

/** The runtime upgrade: confirm, running (no key closes it), then done or error. */
export function UpgradeDialog({ dialog, recordId }: { dialog: UpgradeDialogState; recordId: string | undefined }) {
  const { t } = useLanguage();
  const running = use_store(upgrades_running);
  const stillRunning = recordId !== undefined && running.has(recordId);
  const buttons: DialogButton[] =
    dialog.phase === "confirm"
      ? [
          { label: t("app.cancel"), role: "close", onPress: close_upgrade_dialog, id: "upgrade-cancel" },
          { label: t("app.i_have_backed_up_start_upgrade"), role: "primary", onPress: () => void run_runtime_upgrade(), id: "upgrade-start" },
        ]
      : dialog.phase === "running"
        ? []
        : [{ label: t("app.close_and_refresh_status"), role: "close", onPress: close_upgrade_and_refresh, id: "upgrade-close" }];
  return (
    <Dialog
      id="upgrade-dialog"
      className={`upgrade-dialog phase-${dialog.phase}`}
      title={t("app.upgrade_tessoran")}
      buttons={buttons}
      returnFocus={() => document.getElementById("service-refresh")}
    >
      <p className="upgrade-target">
        {t("app.target_version")} <strong>v{dialog.targetVersion}</strong>
      </p>
      {dialog.phase === "confirm" && (
        <>
          <p>
            {t(
              "app.upgrading_can_change_runtime_files_restart_the_gateway_or_briefly_interrupt_service_review_release_notes_if_you_depend_on_a_stable_setup",
            )}
          </p>
          <p>
            {t(
              "app.for_safety_back_up_your_tessoran_data_before_upgrading_in_this_instance_open_the_left_sidebar_and_choose_backup_below_dashboard",
            )}{" "}
            <button type="button" id="upgrade-open-backup" className="button-link" onClick={open_backup_from_upgrade}>
              {t("app.open_backup")}
            </button>
          </p>
        </>
      )}
      {dialog.phase === "running" && (
        <>
          <p>{t("app.running_the_upgrade_script_tessoran_update_this_may_take_several_minutes")}</p>
          <div className="progress indeterminate" role="progressbar" aria-busy="true">
            <div className="progress-bar" />
          </div>
        </>
      )}
      {dialog.phase === "done" && (
        <p className="message" id="upgrade-message" data-phase="done">
          <TokenText text={shown_text(dialog.message ?? "app.upgrade_finished", t)} />
        </p>
      )}
      {dialog.phase === "error" && (
        <p className="message error" id="upgrade-message" role="alert" data-phase="error">
          <TokenText text={shown_text(dialog.message ?? "app.upgrade_failed", t)} />
        </p>
      )}
      {dialog.phase === "error" && stillRunning && (
        <p className="note" id="upgrade-still-running-dialog">
          {t("app.the_upgrade_is_still_running_its_result_shows_here_when_it_ends")}
        </p>
      )}
    </Dialog>
  );
}
