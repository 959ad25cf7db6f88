import { Dialog } from "../common/Dialog";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { ModelForm } from "./ModelForm";
import { is_busy } from "./model-form";
import { actions, close_add_model_dialog, model_form, model_login } from "./models-state";

/** "Add Model": the model form over the Models tab; it closes itself after a successful apply. */
export function AddModelDialog() {
  const { t } = useLanguage();
  const state = use_store(model_form);
  const login = use_store(model_login);
  const saving = state.applyStatus === "saving";
  return (
    <Dialog
      id="add-model-dialog"
      className="wide"
      title={t("app.add_model")}
      buttons={[
        { label: t("app.cancel"), role: "close", onPress: close_add_model_dialog, disabled: saving, id: "add-model-cancel" },
        {
          label: saving ? t("app.saving") : t("app.add_model"),
          role: "primary",
          onPress: () => void actions.apply(true),
          disabled: is_busy(state, login),
          id: "add-model-submit",
        },
      ]}
    >
      <p>{t("app.select_a_model_provider_then_configure_credentials_and_models_to_add")}</p>
      <ModelForm mode="dialog" />
    </Dialog>
  );
}
