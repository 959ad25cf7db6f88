// The ten workspace tabs as the sidebar and the header show them.

import type { WorkspaceTabId } from "./tab-registry";

export interface WorkspaceTabInfo {
  id: WorkspaceTabId;
  label: string;
  icon: string;
  badge: boolean;
  /** The header's title and subtitle keys; the Dashboard's subtitle is built from the instance. */
  title: string;
  subtitle: string;
  /** The header offers "↻". */
  refresh: boolean;
  /** The header shows the tab's status chip. */
  chip: boolean;
}

const tab = (
  id: WorkspaceTabId,
  label: string,
  icon: string,
  title: string,
  subtitle: string,
  flags: { badge?: boolean; refresh?: boolean } = {},
): WorkspaceTabInfo => ({
  id,
  label,
  icon,
  title,
  subtitle,
  badge: flags.badge ?? false,
  refresh: flags.refresh ?? false,
  chip: flags.badge ?? false,
});

export const WORKSPACE_TABS: readonly WorkspaceTabInfo[] = [
  tab("dashboard", "Dashboard", "◫", "app.dashboard_overview", ""),
  tab("agents", "app.agents", "◍", "app.agents", "app.manage_your_tessoran_agents_and_runtime_bindings", { refresh: true }),
  tab("models", "app.models", "◉", "app.models", "app.review_configured_models_and_add_model_providers", { badge: true, refresh: true }),
  tab("channel", "app.channel", "◌", "app.channel", "app.manage_messaging_channel_configuration_and_connectivity", { badge: true, refresh: true }),
  tab("skills", "app.skills", "◔", "app.skills", "app.search_and_enable_the_skills_you_want_for_this_brox", { badge: true, refresh: true }),
  tab("tools", "app.web_tools", "⌘", "app.web_tools", "app.manage_external_tool_providers_and_web_tooling_settings", { badge: true, refresh: true }),
  tab("command", "app.command", "⌥", "", ""),
  tab("security", "app.security", "◈", "app.security", "app.review_runtime_security_findings_and_apply_recommended_fixes", { refresh: true }),
  tab("backup", "app.backup", "◌", "app.backup", "app.manage_backup_archives_and_restore_tessoran_data"),
  tab("uninstall", "app.uninstall_brox", "⛔", "app.uninstall_brox", "app.completely_remove_tessoran_from_the_target_machine_server"),
];

export function tab_info(id: WorkspaceTabId): WorkspaceTabInfo {
  return WORKSPACE_TABS.find((entry) => entry.id === id)!;
}
