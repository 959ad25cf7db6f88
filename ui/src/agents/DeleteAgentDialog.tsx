import { Dialog } from "../common/Dialog";
import { draw_phrase, is_empty_phrase } from "../common/phrase";
import { use_store } from "../common/store";
import { NAME_SEPARATORS, Token, TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { agents_state, cancel_delete_agent, confirm_delete_agent } from "./agents-state";

/** "Delete Agent": opens on Cancel; only a deliberate press deletes. */
export function DeleteAgentDialog() {
  const { t } = useLanguage();
  const { deleteTarget, deleteState, deleteMessage } = use_store(agents_state);
  const deleting = deleteState === "deleting";
  return (
    <Dialog
      id="agent-delete-dialog"
      destructive
      title={t("app.delete_agent")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: cancel_delete_agent, disabled: deleting, id: "agent-delete-cancel" },
        { label: t(deleting ? "app.deleting" : "app.delete"), role: "danger", onPress: () => void confirm_delete_agent(), disabled: deleting, id: "agent-delete-confirm" },
      ]}
    >
      <p>{t("app.delete_this_agent_and_all_related_data")}</p>
      <p className="agent-delete-name" id="agent-delete-name">
        <Token text={deleteTarget ?? ""} separators={NAME_SEPARATORS} />
      </p>
      <p className="hint">{t("app.deleting_an_agent_will_remove_the_agent_and_all_of_its_related_data_from_tessoran")}</p>
      {!is_empty_phrase(deleteMessage) && (
        <p id="agent-delete-message" className={`message${deleteState === "error" ? " error" : ""}`} role="status">
          <TokenText text={draw_phrase(deleteMessage, t)} />
        </p>
      )}
    </Dialog>
  );
}
