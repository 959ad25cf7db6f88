import { is_setting_required } from "../catalog/channels-tools";
import type { SettingField } from "../catalog/types";
import { useLanguage } from "../i18n/use-language";
import { is_secret_field } from "../store/secret-fields";

/**
 * The visible setting fields of a channel or web-search tool card: a select, a text area, a
 * password field for secrets, a number or a text field, each labelled and marked when required.
 */
export function SettingFields({
  fields,
  values,
  idPrefix,
  onEdit,
}: {
  fields: readonly SettingField[];
  values: Readonly<Record<string, string>>;
  idPrefix: string;
  onEdit: (key: string, value: string) => void;
}) {
  const { t } = useLanguage();
  return (
    <>
      {fields.map((field) => {
        const id = `${idPrefix}${field.key}`;
        const value = values[field.key] ?? "";
        const placeholder = field.placeholder ? t(field.placeholder) : undefined;
        return (
          <label className="field" key={field.key}>
            <span>
              {t(field.label)}
              {is_setting_required(field, values) && <span className="required"> *</span>}
            </span>
            {field.type === "select" ? (
              <select id={id} value={value} onChange={(event) => onEdit(field.key, event.target.value)}>
                {(field.options ?? []).map((option) => (
                  <option key={option.value} value={option.value}>
                    {t(option.label)}
                  </option>
                ))}
              </select>
            ) : (field.type as string) === "textarea" ? (
              <textarea id={id} rows={3} placeholder={placeholder} value={value} onChange={(event) => onEdit(field.key, event.target.value)} />
            ) : (
              <input
                id={id}
                type={is_secret_field(field) ? "password" : field.type === "number" ? "number" : "text"}
                autoComplete="off"
                placeholder={placeholder}
                value={value}
                onChange={(event) => onEdit(field.key, event.target.value)}
              />
            )}
          </label>
        );
      })}
    </>
  );
}
