import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { set_wizard_field } from "./wizard-actions";
import { wizard_state } from "./wizard-state";

/** Step 0: the name and description of the new brox. */
export function NameStep() {
  const { t } = useLanguage();
  const { name, description } = use_store(wizard_state);
  return (
    <section className="wizard-name">
      <h3>{t("app.add_a_new_brox")}</h3>
      <label className="field">
        <span>{t("app.brox_name")}</span>
        <input
          id="wizard-name"
          type="text"
          value={name}
          placeholder={t("app.my_new_brox")}
          autoComplete="off"
          onChange={(event) => set_wizard_field("name", event.target.value)}
        />
      </label>
      <label className="field">
        <span>{t("app.brox_description")}</span>
        <textarea
          id="wizard-description"
          rows={4}
          value={description}
          placeholder={t("app.describe_this_brox")}
          onChange={(event) => set_wizard_field("description", event.target.value)}
        />
      </label>
      <p className="note">{t("app.a_short_name_and_description_help_you_manage_multiple_broxs")}</p>
    </section>
  );
}
