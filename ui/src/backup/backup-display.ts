// How a listed backup reads in the table: its time, its size and its contents.

import { BACKUP_COMPONENTS, type BackupComponent } from "../api";
import type { UiLanguage } from "../i18n/language";

/** Label and description message keys of each component, and of all five together. */
export const COMPONENT_TEXT: Readonly<Record<BackupComponent | "all", { label: string; description: string }>> = {
  config: { label: "app.configuration_files", description: "app.backup_item_desc_config" },
  skills: { label: "app.skills", description: "app.backup_item_desc_skills" },
  workspace: { label: "app.workspace", description: "app.backup_item_desc_workspace" },
  sessions: { label: "app.session_data", description: "app.backup_item_desc_sessions" },
  credentials: { label: "app.login_credentials", description: "app.backup_item_desc_credentials" },
  all: { label: "app.all_data", description: "app.backup_item_desc_all" },
};

/**
 * The components named by `names` in the fixed order, each once; anything that is not a
 * component is dropped, so an archive's odd manifest never shows an odd badge.
 */
export function ordered_components(names: readonly unknown[] | null | undefined): BackupComponent[] {
  const given = new Set(Array.isArray(names) ? names : []);
  return BACKUP_COMPONENTS.filter((component) => given.has(component));
}

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** "1.5 KB", "10 KB", "0 B": one decimal only below 10 and above bytes. */
export function size_text(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

/** The local date and time in the language's own form, on a 24-hour clock; "N/A" without a time. */
export function time_text(ms: unknown, language: UiLanguage): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms === 0) return "N/A";
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "N/A";
  return date.toLocaleString(language === "zh-CN" ? "zh-CN" : "en-US", { hourCycle: "h23" });
}

/** What the contents column shows: nothing known, all five as one badge, or one badge each. */
export type ContentsView =
  | { kind: "none" }
  | { kind: "all" }
  | { kind: "each"; components: BackupComponent[] };

export function contents_view(available: readonly unknown[] | null | undefined): ContentsView {
  const components = ordered_components(available);
  if (components.length === 0) return { kind: "none" };
  if (components.length === BACKUP_COMPONENTS.length) return { kind: "all" };
  return { kind: "each", components };
}
