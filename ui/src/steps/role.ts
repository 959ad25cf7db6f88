// The role texts of the wizard's Role step: empty in both languages.

export interface RoleTexts {
  name: string;
  title: string;
  responsibilities: string;
  traits: string;
}

export type RoleField = keyof RoleTexts;

export function start_role_texts(): RoleTexts {
  return { name: "", title: "", responsibilities: "", traits: "" };
}

export function set_role_text(state: RoleTexts, field: RoleField, value: string): RoleTexts {
  return { ...state, [field]: value };
}
