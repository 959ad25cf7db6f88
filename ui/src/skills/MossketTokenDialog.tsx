import { Dialog, type DialogButton } from "../common/Dialog";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { MOSSKET_TOKEN_PLACEHOLDER } from "./skill-list";
import {
  can_save_token,
  close_token_dialog,
  keep_token,
  save_token,
  set_token_input,
  token_save_running,
  type SkillsContext,
} from "./skills-actions";

/** The registry token of the open instance: its status, and a new token handed to the registry CLI. */
export function MossketTokenDialog({ context }: { context: SkillsContext }) {
  const { t } = useLanguage();
  const state = use_store(context.form);
  const running = use_store(token_save_running);
  const dialog = state.tokenDialog;
  const saving = dialog.state === "saving";
  const configured = dialog.status?.configured === true;
  const buttons: DialogButton[] = [
    configured
      ? { id: "token-keep", label: t("app.continue_using_current_configuration"), role: "close", onPress: () => keep_token(context), disabled: saving }
      : { id: "token-close", label: t("app.close"), role: "close", onPress: () => close_token_dialog(context), disabled: saving },
    {
      id: "token-save",
      label: saving ? t("app.saving") : configured ? t("app.update") : t("app.save_configuration"),
      role: "primary",
      onPress: () => void save_token(context),
      disabled: !can_save_token(dialog, running),
    },
  ];
  return (
    <Dialog id="mossket-token-dialog" className="token-dialog" title={t("app.configure_mossket_token")} buttons={buttons}>
      <button
        type="button"
        id="token-dialog-x"
        className="dialog-x"
        aria-label={t("app.close")}
        disabled={saving}
        onClick={() => close_token_dialog(context)}
      >
        ×
      </button>
      <p className="muted">{t("app.mossket_token_dialog_description")}</p>
      {configured ? (
        <p className="message error" id="token-configured">
          {t("app.mossket_token_already_configured_prompt")}
        </p>
      ) : (
        <p className="hint">{t("app.mossket_token_install_on_save_hint")}</p>
      )}
      {dialog.status?.accountLabel && (
        <p id="token-account">
          {t("app.current_mossket_identity")} <strong>{dialog.status.accountLabel}</strong>
        </p>
      )}
      <label className="field">
        <span>{t("app.mossket_token")}</span>
        <input
          id="token-input"
          type="password"
          autoComplete="off"
          placeholder={MOSSKET_TOKEN_PLACEHOLDER}
          value={dialog.input}
          disabled={dialog.state === "loading" || saving}
          onChange={(event) => set_token_input(context, event.target.value)}
        />
      </label>
      <p className="hint">{t("app.mossket_token_input_hint")}</p>
      {dialog.message && (
        <p id="token-message" className={`message ${dialog.state === "error" ? "error" : ""}`} data-state={dialog.state} aria-live="polite">
          <TokenText text={dialog.message} />
        </p>
      )}
    </Dialog>
  );
}
