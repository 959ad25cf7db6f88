import { Dialog } from "../common/Dialog";
import { shown_message } from "../common/shown-message";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import type { InstanceCard, InstanceRecord } from "../store/records";
import "../backup/backup.css";
import {
  ask_uninstall,
  cancel_uninstall,
  close_uninstall_progress,
  confirm_uninstall,
  delete_uninstalled_record,
  keep_uninstalled_record,
  uninstall_state,
  uninstall_target,
  type UninstallProgress,
} from "./uninstall-state";

type Target = ReturnType<typeof uninstall_target>;

function TargetLines({ target }: { target: Target }) {
  const { t } = useLanguage();
  return (
    <>
      <p className="dialog-subject">
        <TokenText text={target.name} />
      </p>
      <p>{`${t("app.target_type")}: ${t(target.type)}`}</p>
      <p>
        {t("app.target_host")}: <TokenText text={target.host} />
      </p>
    </>
  );
}

function ProgressView({ progress }: { progress: UninstallProgress }) {
  const { t } = useLanguage();
  const running = progress.state === "running";
  return (
    <Dialog
      id="uninstall-progress-dialog"
      className={`uninstall-progress state-${progress.state}`}
      title={t("app.uninstall_tessoran")}
      buttons={running ? [] : [{ label: t("app.confirm"), role: "close", onPress: close_uninstall_progress, id: "uninstall-progress-confirm" }]}
    >
      <p className={`message${progress.state === "error" ? " error" : ""}`} id="uninstall-progress-message" data-state={progress.state}>
        <TokenText text={shown_message(progress.message, t)} />
      </p>
      <p className="uninstall-percent">
        {t("app.uninstall_progress")} <strong id="uninstall-percent">{`${progress.progress}%`}</strong>
      </p>
      <div
        className="progress"
        role="progressbar"
        aria-label={t("app.uninstall_progress")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={progress.progress}
      >
        <div className="bar-fill" style={{ width: `${progress.progress}%` }} />
      </div>
    </Dialog>
  );
}

/** The warning, the target it names and the uninstall with its confirmation, progress and question. */
export function UninstallTab({ card, record }: { card: InstanceCard; record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(uninstall_state);
  const running = state.state === "running";
  const target = uninstall_target(record, card);
  const message = shown_message(state.message, t);
  return (
    <div className="uninstall" id="uninstall-tab">
      <section className="panel uninstall-warning" id="uninstall-warning">
        <h2>{t("app.uninstall_warning")}</h2>
        <p>{t("app.this_operation_will_permanently_delete_tessoran_and_all_user_data_on_the_target_machine_server")}</p>
        <dl className="uninstall-target">
          <dt>{t("app.target_instance")}</dt>
          <dd id="uninstall-target-name">
            <TokenText text={target.name} />
          </dd>
          <dt>{t("app.target_type")}</dt>
          <dd id="uninstall-target-type">{t(target.type)}</dd>
          <dt>{t("app.target_host")}</dt>
          <dd id="uninstall-target-host">
            <TokenText text={target.host} />
          </dd>
        </dl>
        <p className="dialog-warning">{t("app.please_proceed_with_extreme_caution_this_action_cannot_be_undone")}</p>
        {message && (
          <p className={`message${state.state === "error" ? " error" : ""}`} id="uninstall-message" data-state={state.state}>
            <TokenText text={message} />
          </p>
        )}
        <button type="button" id="uninstall-button" className="button button-danger" disabled={running || !record} onClick={ask_uninstall}>
          {running ? t("app.uninstalling") : t("app.uninstall_tessoran")}
        </button>
      </section>
      {state.confirmOpen && (
        <Dialog
          id="uninstall-confirm"
          title={t("app.confirm_uninstall")}
          destructive
          buttons={[
            { label: t("app.cancel"), role: "close", onPress: cancel_uninstall, id: "uninstall-cancel" },
            { label: t("app.uninstall_tessoran"), role: "danger", onPress: () => void confirm_uninstall(), id: "uninstall-confirm-button" },
          ]}
        >
          <p>{t("app.are_you_sure_you_want_to_uninstall_tessoran_from_this_target")}</p>
          <TargetLines target={target} />
        </Dialog>
      )}
      {state.progress && <ProgressView progress={state.progress} />}
      {state.question && (
        <Dialog
          id="uninstall-question"
          title={t("app.delete_instance_record")}
          destructive
          buttons={[
            { label: t("app.keep_record"), role: "close", onPress: keep_uninstalled_record, id: "uninstall-keep-record" },
            { label: t("app.delete_record"), role: "danger", onPress: delete_uninstalled_record, id: "uninstall-delete-record" },
          ]}
        >
          <p>{t("app.tessoran_has_been_removed_from_the_target_you_can_delete_this_instance_record_or_keep_it_for_future_reinstall")}</p>
          <TargetLines target={uninstall_target(state.question, card)} />
        </Dialog>
      )}
    </div>
  );
}
