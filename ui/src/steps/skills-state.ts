// The skills list's state, shared by the wizard's Skills step and the Skills tab.

import { SkillCatalog } from "../catalog/skills";
import type { RuntimeSkillRef } from "../store/records";

export type SkillsSyncState = "idle" | "loading" | "error";
export type TokenDialogState = "idle" | "loading" | "saving" | "error";

export interface TokenStatus {
  cliAvailable: boolean;
  configured: boolean;
  accountLabel?: string | null;
  message?: string | null;
}

export interface TokenDialog {
  open: boolean;
  input: string;
  status: TokenStatus | null;
  state: TokenDialogState;
  message: string;
}

export interface SkillsState {
  selectedCategory: string;
  search: string;
  installedSkillIds: string[];
  /** Skill id → the runtime's status word. */
  statusBySkillId: Record<string, string>;
  messages: Record<string, string>;
  installIds: Record<string, string>;
  /** Skills the runtime reports that the catalog lacks. */
  runtimeSkills: RuntimeSkillRef[];
  busySkillId: string | null;
  syncState: SkillsSyncState;
  note: string;
  tokenDialog: TokenDialog;
}

export function start_token_dialog(): TokenDialog {
  return { open: false, input: "", status: null, state: "idle", message: "" };
}

export function start_skills_state(): SkillsState {
  return {
    selectedCategory: "all",
    search: "",
    installedSkillIds: SkillCatalog.filter((skill) => (skill as { installed?: boolean }).installed === true).map((skill) => skill.id),
    statusBySkillId: Object.fromEntries(SkillCatalog.map((skill) => [skill.id, "pending"])),
    messages: {},
    installIds: {},
    runtimeSkills: [],
    busySkillId: null,
    syncState: "idle",
    note: "",
    tokenDialog: start_token_dialog(),
  };
}

export function select_skill_category(state: SkillsState, category: string): SkillsState {
  return { ...state, selectedCategory: category };
}

export function set_skill_search(state: SkillsState, search: string): SkillsState {
  return { ...state, search };
}
