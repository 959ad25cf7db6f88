import { cancel_delete, confirm_delete } from "../app/actions";
import { Dialog } from "../common/Dialog";
import { find_by_data } from "../common/find-by-data";
import { useLanguage } from "../i18n/use-language";
import type { InstanceCard } from "../store/records";

function gear_of(cardId: string): HTMLElement | null {
  return (
    find_by_data("data-card-id", cardId)?.querySelector<HTMLElement>(".gear-button") ??
    document.getElementById("add-instance-button")
  );
}

/** The destructive confirmation of the gear menu's "Delete": focus starts on Cancel. */
export function DeleteDialog({ card }: { card: InstanceCard }) {
  const { t } = useLanguage();
  return (
    <Dialog
      id="delete-dialog"
      title={t("app.delete_brox")}
      destructive
      returnFocus={() => gear_of(card.id)}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: cancel_delete, id: "delete-cancel" },
        { label: t("app.delete"), role: "danger", onPress: confirm_delete, id: "delete-confirm" },
      ]}
    >
      <p>{t("app.delete_this_brox_and_all_related_data")}</p>
      <p className="dialog-subject">{t(card.title)}</p>
      <p className="dialog-warning">{t("app.this_action_cannot_be_undone")}</p>
    </Dialog>
  );
}
