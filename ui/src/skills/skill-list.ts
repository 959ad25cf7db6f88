// The skills both views list: the catalog's skills and those only the runtime reports, their
// categories, the filter and the order, the identity a skill is named by to the runtime, and how a
// status answer becomes the list's state.

import type { SkillStatusItem } from "../api";
import { SkillCatalog, SkillCategoryCatalog, skill_runtime_identity, type SkillRuntimeIdentity } from "../catalog/skills";
import type { SkillCategoryInfo } from "../catalog/types";
import type { SkillsState } from "../steps";
import type { RuntimeSkillRef, StatusWord } from "../store/records";

export const RUNTIME_CATEGORY = "mossket";
export const RUNTIME_CATEGORY_LABEL = "app.mossket_runtime_skills_category";
export const RUNTIME_ICON = "◇";

/** A skill as the views show it; a runtime-only one carries its runtime names as its texts. */
export interface SkillEntry {
  id: string;
  name: string;
  description: string;
  author: string;
  category: string;
  tessoranName: string;
  tessoranSkillKey: string;
  recommended?: boolean;
  icon?: string;
  mossketRuntime?: boolean;
}

const catalogIds = new Set(SkillCatalog.map((skill) => skill.id));

export function is_catalog_skill(id: string): boolean {
  return catalogIds.has(id);
}

export function runtime_skill_entry(ref: RuntimeSkillRef): SkillEntry {
  return {
    id: ref.id,
    name: ref.name,
    description: ref.skillKey,
    author: "",
    icon: RUNTIME_ICON,
    tessoranName: ref.name,
    tessoranSkillKey: ref.skillKey,
    category: RUNTIME_CATEGORY,
    mossketRuntime: true,
  };
}

/** The catalog's skills followed by the runtime-only ones. */
export function all_skills(runtimeSkills: readonly RuntimeSkillRef[]): SkillEntry[] {
  return [...SkillCatalog, ...runtimeSkills.map(runtime_skill_entry)];
}

/** How the runtime is told which skill is meant. */
export function skill_identity(entry: SkillEntry): SkillRuntimeIdentity {
  if (!entry.mossketRuntime) return skill_runtime_identity(entry);
  return {
    id: entry.id,
    name: (entry.tessoranName || entry.name).trim(),
    skillKey: (entry.tessoranSkillKey || entry.id).trim(),
  };
}

export function find_skill(id: string, runtimeSkills: readonly RuntimeSkillRef[]): SkillEntry | undefined {
  return SkillCatalog.find((skill) => skill.id === id) ?? runtimeSkills.map(runtime_skill_entry).find((skill) => skill.id === id);
}

/** The catalog's categories, then the runtime's own when the catalog lacks it. */
export function skill_categories(): SkillCategoryInfo[] {
  const categories = [...SkillCategoryCatalog];
  if (!categories.some((category) => category.id === RUNTIME_CATEGORY)) {
    categories.push({ id: RUNTIME_CATEGORY, label: RUNTIME_CATEGORY_LABEL, icon: RUNTIME_ICON });
  }
  return categories;
}

/** The card's title: a catalog skill's translated name, a runtime-only skill's own name. */
export function skill_title(entry: SkillEntry, translate: (text: string) => string): string {
  return entry.mossketRuntime ? entry.name : translate(entry.name);
}

function search_text(entry: SkillEntry, translate: (text: string) => string): string {
  const stored = [entry.name, entry.description, entry.author];
  const shown = entry.mossketRuntime
    ? [entry.name, entry.description, entry.tessoranSkillKey]
    : [translate(entry.name), translate(entry.description), entry.author ? translate(entry.author) : ""];
  return [...stored, ...shown].join(" ").toLowerCase();
}

const collators = new Map<string, Intl.Collator>();

function collator_for(locale: string | undefined): Intl.Collator {
  const name = locale ?? "";
  let found = collators.get(name);
  if (!found) {
    found = new Intl.Collator(locale);
    collators.set(name, found);
  }
  return found;
}

/**
 * The skills shown for the category and the search, catalog skills first, then recommended ones,
 * then by shown name in the locale's order.
 */
export function visible_skills(
  state: Pick<SkillsState, "selectedCategory" | "search" | "runtimeSkills">,
  translate: (text: string) => string,
  locale?: string,
): SkillEntry[] {
  const category = state.selectedCategory;
  const query = state.search.trim().toLowerCase();
  const shown = all_skills(state.runtimeSkills).filter((entry) => {
    const inCategory =
      category === "all" || entry.category === category || (entry.mossketRuntime === true && category === RUNTIME_CATEGORY);
    return inCategory && (query === "" || search_text(entry, translate).includes(query));
  });
  const collator = collator_for(locale);
  const rank = (entry: SkillEntry) => (entry.mossketRuntime ? 2 : 0) + (entry.recommended ? 0 : 1);
  return shown
    .map((entry) => ({ entry, title: skill_title(entry, translate), rank: rank(entry) }))
    .sort((a, b) => a.rank - b.rank || collator.compare(a.title, b.title))
    .map(({ entry }) => entry);
}

/** The installed bar's width in whole per cent, at most 100; 0 without skills. */
export function installed_percent(installed: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((installed * 100) / total));
}

/** An install needs the skill's programs first when an installer is known or its message says so. */
export function needs_dependencies(installId: string | undefined, message: string | undefined): boolean {
  if (installId) return true;
  const lower = (message ?? "").toLowerCase();
  return lower.includes("missing requirements") || lower.includes("bins:");
}

/** What a status answer replaces in the list's state. */
export function skills_from_statuses(statuses: readonly SkillStatusItem[]) {
  const statusBySkillId: Record<string, StatusWord | string> = Object.fromEntries(SkillCatalog.map((skill) => [skill.id, "pending"]));
  const messages: Record<string, string> = {};
  const installIds: Record<string, string> = {};
  const installedSkillIds: string[] = [];
  const runtimeSkills: RuntimeSkillRef[] = [];
  for (const item of statuses) {
    statusBySkillId[item.id] = item.status;
    if (item.installed) installedSkillIds.push(item.id);
    const message = item.message?.trim();
    if (message) messages[item.id] = message;
    const installId = item.recommendedInstallId?.trim();
    if (installId) installIds[item.id] = installId;
    if (!catalogIds.has(item.id)) runtimeSkills.push({ id: item.id, name: item.name, skillKey: item.skillKey });
  }
  return { statusBySkillId, messages, installIds, installedSkillIds, runtimeSkills };
}

/** The token field's placeholder: how a registry token begins, then an ellipsis. */
export const MOSSKET_TOKEN_PREFIX = "msk_";
export const MOSSKET_TOKEN_PLACEHOLDER = `${MOSSKET_TOKEN_PREFIX}...`;
