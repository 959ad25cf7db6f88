// The sidebar badges of Models, Channel, Skills and Web Tools: the view's own provider badges when
// they say anything, else what the open record tells.

import { channel_settings_by_provider } from "../store/operations";
import type { InstanceRecord, StatusWord } from "../store/records";
import type { BadgeStatus, WorkspaceTabId } from "./tab-registry";

/** One success outweighs any error; an empty or missing map is "pending". */
export function aggregate_status(map: Readonly<Record<string, StatusWord | string>> | null | undefined): BadgeStatus {
  const values = map ? Object.values(map) : [];
  if (values.includes("success")) return "success";
  if (values.includes("error")) return "error";
  return "pending";
}

const CREDENTIAL_MODES = new Set(["api-key", "oauth+api-key", "token"]);

function filled(map: Readonly<Record<string, string>> | undefined): boolean {
  return Object.values(map ?? {}).some((value) => typeof value === "string" && value.trim() !== "");
}

/** The badge a record alone gives a tab; "pending" for tabs without a badge. */
export function record_badge(tab: WorkspaceTabId, record: InstanceRecord | undefined): BadgeStatus {
  if (!record) return "pending";
  switch (tab) {
    case "models": {
      const models = record.models;
      const own = aggregate_status(models?.providerStatus);
      if (own !== "pending") return own;
      if ((models?.selectedModelIds ?? []).length === 0) return "pending";
      const mode = (models?.authMode ?? "").trim().toLowerCase();
      if (CREDENTIAL_MODES.has(mode) && (models?.apiKey ?? "").trim() === "") return "error";
      return "success";
    }
    case "channel": {
      const own = aggregate_status(record.channel?.providerStatus);
      if (own !== "pending") return own;
      const anySetting = Object.values(channel_settings_by_provider(record)).some(filled);
      return record.channel?.tested === true || anySetting ? "success" : "pending";
    }
    case "skills": {
      const own = aggregate_status(record.skills?.statusBySkillId);
      if (own !== "pending") return own;
      return (record.skills?.installedSkillIds ?? []).length > 0 ? "success" : "pending";
    }
    case "tools": {
      const own = aggregate_status(record.tools?.providerStatus);
      if (own !== "pending") return own;
      return filled(record.tools?.settings) ? "success" : "pending";
    }
    default:
      return "pending";
  }
}

/** The view's own aggregate when it is not "pending", else the record's. */
export function tab_badge(tab: WorkspaceTabId, viewStatus: BadgeStatus, record: InstanceRecord | undefined): BadgeStatus {
  return viewStatus !== "pending" ? viewStatus : record_badge(tab, record);
}

export const BADGE_SIGN: Readonly<Record<BadgeStatus, string>> = { success: "✓", error: "!", pending: "○" };
export const BADGE_CHIP_KEY: Readonly<Record<BadgeStatus, string>> = {
  success: "app.configured",
  error: "app.error",
  pending: "app.pending",
};
