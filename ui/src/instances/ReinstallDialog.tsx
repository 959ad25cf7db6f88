import { cancel_reinstall_question, reinstall_instance } from "../app/actions";
import type { CardTarget } from "../app/app-state";
import { Dialog } from "../common/Dialog";
import { find_by_data } from "../common/find-by-data";
import { useLanguage } from "../i18n/use-language";

/** The question an uninstalled instance asks instead of opening. */
export function ReinstallDialog({ target }: { target: CardTarget }) {
  const { t } = useLanguage();
  const { card } = target;
  const ip = typeof card.ip === "string" ? card.ip.trim() : "";
  return (
    <Dialog
      id="reinstall-dialog"
      title={t("app.uninstall_brox")}
      returnFocus={() => find_by_data("data-card-id", card.id)}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: cancel_reinstall_question, id: "reinstall-cancel" },
        { label: t("app.reinstall_now"), role: "primary", onPress: () => reinstall_instance(target), id: "reinstall-confirm" },
      ]}
    >
      <p>{t("app.this_brox_has_been_uninstalled_from_target_machine_server_do_you_want_to_reinstall_now")}</p>
      <p className="dialog-subject">{t(card.title)}</p>
      <p>
        {t("app.target_type")}: {t(ip === "127.0.0.1" ? "app.local_machine" : "app.remote_cloud_server")}
      </p>
      <p>
        {t("app.target_host")}: {ip || "N/A"}
      </p>
    </Dialog>
  );
}
