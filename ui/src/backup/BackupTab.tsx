import { BACKUP_COMPONENTS } from "../api";
import { Dialog } from "../common/Dialog";
import { shown_message } from "../common/shown-message";
import { use_store } from "../common/store";
import { Tip } from "../common/Tip";
import { NAME_SEPARATORS, PATH_SEPARATORS, Token, TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { COMPONENT_TEXT, contents_view, size_text, time_text } from "./backup-display";
import {
  CREATE_FAILED_KEY,
  DELETE_FAILED_KEY,
  RESTORE_FAILED_KEY,
  ask_delete_backup,
  backup_busy,
  backup_key,
  backup_state,
  cancel_delete_backup,
  cancel_restore,
  close_component_dialog,
  close_progress_dialog,
  confirm_delete_backup,
  confirm_restore,
  list_backups,
  open_backup_dialog,
  open_restore_dialog,
  submit_component_dialog,
  toggle_all_components,
  toggle_component,
  type ComponentDialog,
  type ListedBackup,
  type ProgressDialog,
} from "./backup-state";
import "./backup.css";

const FAILURE_KEYS = new Set([CREATE_FAILED_KEY, RESTORE_FAILED_KEY, DELETE_FAILED_KEY]);
const FILE_SEPARATORS = NAME_SEPARATORS + PATH_SEPARATORS;

/** The header's refresh, the count and "Backup now". */
export function BackupHeaderExtras() {
  const { t } = useLanguage();
  const state = use_store(backup_state);
  return (
    <>
      <button
        type="button"
        id="backup-refresh"
        className="button icon-button"
        aria-label={`${t("app.refresh")} ${t("app.backup")}`}
        aria-busy={state.refreshing}
        disabled={state.refreshing}
        onClick={() => void list_backups({ silent: false })}
      >
        <span className={state.refreshing ? "spinning" : undefined} aria-hidden="true">
          ↻
        </span>
      </button>
      <span className="header-count" id="backup-count">
        {state.backups.length}
        {t("app.backups_count_suffix")}
      </span>
      <button type="button" id="backup-now" className="button button-primary" disabled={backup_busy(state)} onClick={open_backup_dialog}>
        {state.operation === "running" ? t("app.backing_up") : t("app.backup_now")}
      </button>
    </>
  );
}

function Contents({ item }: { item: ListedBackup }) {
  const { t } = useLanguage();
  const view = contents_view(item.availableComponents);
  if (view.kind === "none") {
    return (
      <Tip text={t("app.backup_contents_unavailable")}>
        <span className="muted backup-no-contents">{t("app.n_a")}</span>
      </Tip>
    );
  }
  const shown = view.kind === "all" ? (["all"] as const) : view.components;
  return (
    <span className="backup-contents">
      {shown.map((component) => {
        const text = COMPONENT_TEXT[component];
        const hint = component === "all" ? t(text.description) : `${t(text.label)}: ${t(text.description)}`;
        return (
          <Tip key={component} text={hint}>
            <span className="chip backup-component" data-component={component}>
              {t(text.label)}
            </span>
          </Tip>
        );
      })}
    </span>
  );
}

function BackupRow({ item }: { item: ListedBackup }) {
  const { t, language } = useLanguage();
  const state = use_store(backup_state);
  const key = backup_key(item);
  const busy = backup_busy(state);
  return (
    <tr data-backup-key={key} data-source={item.source}>
      <td className="backup-file">
        <Token text={item.fileName} separators={FILE_SEPARATORS} />
      </td>
      <td>
        <Tip text={t(item.source === "remote" ? "app.backup_source_remote_desc" : "app.backup_source_local_desc")}>
          <span className={`chip backup-source source-${item.source}`}>{t(item.source === "remote" ? "app.remote" : "app.local")}</span>
        </Tip>
      </td>
      <td className="backup-time">{time_text(item.createdAtMs, language)}</td>
      <td className="backup-size">{size_text(item.sizeBytes)}</td>
      <td>
        <Contents item={item} />
      </td>
      <td>
        <div className="backup-actions">
          <button type="button" className="button backup-restore" disabled={busy} onClick={() => void open_restore_dialog(item)}>
            {state.restoringKey === key ? t("app.restoring") : t("app.restore")}
          </button>
          <button type="button" className="button button-danger backup-delete" disabled={busy} onClick={() => ask_delete_backup(item)}>
            {state.deletingKey === key ? t("app.deleting") : t("app.delete")}
          </button>
        </div>
      </td>
    </tr>
  );
}

function ComponentDialogView({ dialog }: { dialog: ComponentDialog }) {
  const { t } = useLanguage();
  const all = dialog.available.length > 0 && dialog.available.every((component) => dialog.selected.includes(component));
  const create = dialog.mode === "create";
  return (
    <Dialog
      id="backup-component-dialog"
      title={t(create ? "app.select_backup_content" : "app.select_restore_content")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: close_component_dialog, id: "backup-component-cancel" },
        {
          label: t(create ? "app.backup" : "app.restore"),
          role: "primary",
          onPress: submit_component_dialog,
          disabled: dialog.loading,
          id: "backup-component-submit",
        },
      ]}
    >
      {dialog.archive && (
        <p className="dialog-subject">
          <Token text={dialog.archive.fileName} separators={FILE_SEPARATORS} />
        </p>
      )}
      {dialog.loading ? (
        <p className="muted" id="backup-contents-loading">
          {t("app.loading_backup_contents")}
        </p>
      ) : (
        <div className="backup-choices">
          <label className="backup-choice backup-choice-all">
            <input type="checkbox" id="backup-choice-all" checked={all} onChange={toggle_all_components} />
            <span>
              <strong>{t(COMPONENT_TEXT.all.label)}</strong>
              <span className="muted">{t(COMPONENT_TEXT.all.description)}</span>
            </span>
          </label>
          {BACKUP_COMPONENTS.filter((component) => dialog.available.includes(component)).map((component) => (
            <label key={component} className="backup-choice">
              <input
                type="checkbox"
                data-component={component}
                checked={dialog.selected.includes(component)}
                onChange={() => toggle_component(component)}
              />
              <span>
                <strong>{t(COMPONENT_TEXT[component].label)}</strong>
                <span className="muted">{t(COMPONENT_TEXT[component].description)}</span>
              </span>
            </label>
          ))}
        </div>
      )}
      {dialog.message && (
        <p className="message error" id="backup-component-message" role="alert">
          <TokenText text={shown_message(dialog.message, t)} />
        </p>
      )}
    </Dialog>
  );
}

function ProgressDialogView({ progress }: { progress: ProgressDialog }) {
  const { t } = useLanguage();
  const running = progress.state === "running";
  const restore = progress.operation === "restore";
  const title = restore ? (running ? "app.restoring" : "app.restore") : running ? "app.backup_in_progress" : "app.backup";
  return (
    <Dialog
      id="backup-progress-dialog"
      className={`backup-progress state-${progress.state}`}
      title={t(title)}
      buttons={running ? [] : [{ label: t("app.confirm"), role: "close", onPress: close_progress_dialog, id: "backup-progress-confirm" }]}
    >
      <p className={`message${progress.state === "error" ? " error" : ""}`} id="backup-progress-message" data-state={progress.state}>
        <TokenText text={shown_message(progress.message, t)} />
      </p>
      {running && (
        <div className="progress indeterminate" aria-hidden="true">
          <div className="progress-bar" />
        </div>
      )}
    </Dialog>
  );
}

/** The instance's backup archives, here and on its host, with create, restore and delete. */
export function BackupTab() {
  const { t, language } = useLanguage();
  const state = use_store(backup_state);
  const operationText = state.operation === "running" ? "" : shown_message(state.operationMessage, t);
  const operationFailed = state.operation === "error" || FAILURE_KEYS.has(state.operationMessage?.key ?? "");
  const zh = language === "zh-CN";
  return (
    <div className="backup" id="backup-tab">
      {state.listState === "error" && state.listMessage && (
        <p className="message error" id="backup-list-message" role="alert">
          <TokenText text={shown_message(state.listMessage, t)} />
        </p>
      )}
      {operationText && (
        <p className={`message${operationFailed ? " error" : ""}`} id="backup-operation-message">
          <TokenText text={operationText} />
        </p>
      )}
      <section className="panel" id="backup-files">
        <header className="dash-card-head">
          <h2>{t("app.backup_files")}</h2>
          <span className="count-chip" id="backup-files-count">
            {zh ? `${state.backups.length} 个` : `${state.backups.length} files`}
          </span>
        </header>
        {state.refreshing && state.backups.length === 0 ? (
          <p className="muted" id="backup-refreshing">
            {t("app.refreshing_backup_list")}
          </p>
        ) : state.backups.length > 0 ? (
          <table className="skills-table backup-table" id="backup-table">
            <thead>
              <tr>
                <th>{t("app.file_name")}</th>
                <th>{t("app.source")}</th>
                <th>{t("app.backup_time")}</th>
                <th>{t("app.backup_size")}</th>
                <th>{t("app.backup_contents")}</th>
                <th>{t("app.actions")}</th>
              </tr>
            </thead>
            <tbody>
              {state.backups.map((item) => (
                <BackupRow key={backup_key(item)} item={item} />
              ))}
            </tbody>
          </table>
        ) : (
          <p className="muted" id="backup-none">
            {t("app.no_backups_yet")}
          </p>
        )}
        {state.remoteDir && (
          <p className="muted backup-dir" id="backup-remote-dir">
            {t("app.remote_backup_directory")}: <TokenText text={state.remoteDir} />
          </p>
        )}
        {state.localDir && (
          <p className="muted backup-dir" id="backup-local-dir">
            {t("app.local_backup_directory")}: <TokenText text={state.localDir} />
          </p>
        )}
      </section>
      {state.componentDialog && <ComponentDialogView dialog={state.componentDialog} />}
      {state.restoreConfirm && (
        <Dialog
          id="backup-restore-confirm"
          title={t("app.restore")}
          destructive
          buttons={[
            { label: t("app.cancel"), role: "close", onPress: cancel_restore, id: "backup-restore-cancel" },
            { label: t("app.confirm"), role: "danger", onPress: () => void confirm_restore(), id: "backup-restore-confirm-button" },
          ]}
        >
          <p>{t("app.restore_this_backup_current_tessoran_data_will_be_replaced")}</p>
          <p className="dialog-subject">
            <Token text={state.restoreConfirm.archive.fileName} separators={FILE_SEPARATORS} />
          </p>
        </Dialog>
      )}
      {state.deleteCandidate && (
        <Dialog
          id="backup-delete-confirm"
          title={t("app.delete")}
          destructive
          buttons={[
            { label: t("app.cancel"), role: "close", onPress: cancel_delete_backup, id: "backup-delete-cancel" },
            { label: t("app.delete"), role: "danger", onPress: () => void confirm_delete_backup(), id: "backup-delete-confirm-button" },
          ]}
        >
          <p>{t("app.delete_this_backup_file")}</p>
          <p className="dialog-subject">
            <Token text={state.deleteCandidate.fileName} separators={FILE_SEPARATORS} />
          </p>
          <p className="dialog-warning">{t("app.this_backup_file_will_be_permanently_removed")}</p>
        </Dialog>
      )}
      {state.progress && <ProgressDialogView progress={state.progress} />}
    </div>
  );
}
