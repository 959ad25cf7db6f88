import { close_add_instance_wizard } from "../app/actions";
import { app_state } from "../app/app-state";
import { Dialog } from "../common/Dialog";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";

/** The add-instance wizard's place over the page; its steps come with the wizard itself. */
export default function AddInstanceWizard() {
  const { t } = useLanguage();
  const { reinstall } = use_store(app_state);
  return (
    <Dialog
      id="add-instance-wizard"
      title={t("app.add_a_new_brox")}
      ignoreEscape
      buttons={[{ label: t("app.close"), role: "close", onPress: close_add_instance_wizard, id: "wizard-close" }]}
    >
      {reinstall && <p className="dialog-subject">{t(reinstall.card.title)}</p>}
      <p>{t("app.this_section_is_reserved_for_the_next_iteration")}</p>
    </Dialog>
  );
}
