import { deep_freeze } from "./order";
import { SKILL_CATEGORY_ENTRIES, SKILL_ENTRIES } from "./skill-data";
import type { SkillCategoryInfo, SkillInfo } from "./types";

export const SkillCategoryCatalog: readonly SkillCategoryInfo[] = deep_freeze(SKILL_CATEGORY_ENTRIES);

export const SkillCatalog: readonly SkillInfo[] = deep_freeze(SKILL_ENTRIES);

/** How a skill is named to the runtime in status and apply requests. */
export interface SkillRuntimeIdentity {
  id: string;
  name: string;
  skillKey: string;
}

export function skill_runtime_identity(
  skill: Pick<SkillInfo, "id" | "tessoranName" | "tessoranSkillKey">,
): SkillRuntimeIdentity {
  return {
    id: skill.id,
    name: skill.tessoranName?.trim() || skill.id,
    skillKey: skill.tessoranSkillKey?.trim() || skill.id,
  };
}
