import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { set_role_text, step_state, update_step, type RoleField } from "../steps";

const FIELDS: readonly { field: RoleField; label: string; placeholder: string; hint: string; rows?: number }[] = [
  {
    field: "name",
    label: "app.role_name",
    placeholder: "app.enter_a_role_identity_name_for_example_research_assistant",
    hint: "app.used_as_the_primary_identity_of_this_brox_role",
  },
  {
    field: "title",
    label: "app.title_appellation",
    placeholder: "app.enter_how_this_role_should_be_addressed_in_conversation",
    hint: "app.used_as_the_display_appellation_in_conversations",
  },
  {
    field: "responsibilities",
    label: "app.main_responsibilities",
    placeholder: "app.describe_responsibilities_boundaries_and_expected_outputs",
    hint: "app.clarify_what_this_role_should_do_and_avoid",
    rows: 4,
  },
  {
    field: "traits",
    label: "app.personality_traits",
    placeholder: "app.describe_personality_tone_and_communication_style",
    hint: "app.define_preferred_tone_style_and_behavioral_traits",
    rows: 4,
  },
];

/** Step 7: who the default agent is. Nothing here blocks the finish. */
export function RoleStep() {
  const { t } = useLanguage();
  const { role } = use_store(step_state);
  return (
    <section className="wizard-role">
      {FIELDS.map(({ field, label, placeholder, hint, rows }) => {
        const props = {
          id: `wizard-role-${field}`,
          value: role[field],
          placeholder: t(placeholder),
          onChange: (event: { target: { value: string } }) => update_step("role", (r) => set_role_text(r, field, event.target.value)),
        };
        return (
          <label key={field} className="field">
            <span>{t(label)}</span>
            {rows ? <textarea rows={rows} {...props} /> : <input type="text" autoComplete="off" {...props} />}
            <small className="note">{t(hint)}</small>
          </label>
        );
      })}
    </section>
  );
}
