// What the Dashboard tab shows for each state of its data: "Loading" while the first load runs,
// "--" and "N/A" where a load ended without a value, numbers grouped by the interface language.

import { ChannelProviderCatalog } from "../catalog/channels-tools";
import type { UiLanguage } from "../i18n/language";
import type { DashboardView } from "./dashboard-state";

export const LOADING = "app.loading";

/** Nothing has come back yet and nothing has failed. */
export function first_loading(view: DashboardView): boolean {
  return view.data.lastUpdatedMs === null && view.status !== "error";
}

export function format_number(value: number, language: UiLanguage): string {
  return new Intl.NumberFormat(language).format(value);
}

/** The status word as a message key (or the backend's own word) and its tone. */
export function service_word(view: DashboardView): { text: string; tone: "ok" | "warn" | "off" } {
  if (first_loading(view)) return { text: LOADING, tone: "off" };
  const word = view.data.serviceStatus;
  if (word === "running") return { text: "app.running", tone: "ok" };
  if (word === "degraded") return { text: "app.degraded", tone: "warn" };
  if (word === "stopped") return { text: "app.stopped", tone: "off" };
  return { text: word, tone: "off" };
}

export function gateway_line(view: DashboardView): string {
  if (first_loading(view)) return "app.gateway_loading";
  return view.data.gatewayReachable || view.data.serviceRunning ? "app.gateway_connected" : "app.gateway_unavailable";
}

export function version_line(view: DashboardView): string {
  if (first_loading(view)) return LOADING;
  const version = view.data.runtimeVersion;
  return version && version !== "N/A" ? `v${version}` : "N/A";
}

/** The latest version the update button offers, without a doubled "v"; null for no button. */
export function offered_update(view: DashboardView): string | null {
  const latest = view.data.latestRuntimeVersion?.trim();
  if (!view.data.updateAvailable || !latest || latest === "N/A") return null;
  return latest.replace(/^[vV]/, "");
}

/** A value of the model card: the value, else "Loading" during first loading, else "N/A". */
export function model_card_value(value: string, view: DashboardView): string {
  if (value && value !== "N/A") return value;
  return first_loading(view) ? LOADING : "N/A";
}

/**
 * The channel label to translate: "N/A" stays; a catalog id or label gives the catalog label key;
 * any other text is shown as it is.
 */
export function shown_channel_label(stored: string): string {
  if (stored === "N/A") return stored;
  const entry = ChannelProviderCatalog.providers.find((provider) => provider.id === stored || provider.label === stored);
  return entry ? entry.label : stored;
}

function tokens_loading(view: DashboardView): boolean {
  return first_loading(view) || !view.data.tokenStatsLoaded;
}

export function token_total(view: DashboardView, language: UiLanguage): string {
  const total = view.data.tokensTotal;
  if (total !== null) return format_number(total, language);
  return tokens_loading(view) ? LOADING : "--";
}

export function token_day(value: number | null, view: DashboardView, language: UiLanguage): string {
  if (value === null) return tokens_loading(view) ? LOADING : "N/A";
  return value > 0 ? format_number(value, language) : "N/A";
}

function alerts_loading(view: DashboardView): boolean {
  return (view.data.lastUpdatedMs === null && view.busy) || !view.data.securityAlertsLoaded;
}

/**
 * What the alert lists show: the scan while it runs, nothing after a load that could not read the
 * alerts (the Security tab shows why), "No security issues." only for a list that was read empty.
 */
export function alerts_shown(view: DashboardView): "loading" | "unread" | "none" | "list" {
  if (view.data.securityAlertsUnread) return view.busy ? "loading" : "unread";
  if (alerts_loading(view)) return "loading";
  return view.data.alerts.length > 0 ? "list" : "none";
}

export function skills_loading(view: DashboardView): boolean {
  return first_loading(view) || !view.data.installedSkillsLoaded;
}

/** "3/12", or the installed count alone when the total is 0. */
export function installed_skills_count(view: DashboardView): string {
  const { skillsInstalledCount, skillsTotalCount } = view.data;
  return skillsTotalCount > 0 ? `${skillsInstalledCount}/${skillsTotalCount}` : String(skillsInstalledCount);
}

/** The alert count: "N ACTIVE", in Chinese "N 条"; "--" while the last load could not read the alerts. */
export function alert_count_text(view: DashboardView, language: UiLanguage, active: string): string {
  if (view.data.securityAlertsUnread) return "--";
  const count = view.data.alerts.length;
  return language === "zh-CN" ? `${count} 条` : `${count} ${active}`;
}

export function tone_class(tone: string): string {
  if (tone === "danger") return "tone-danger";
  if (tone === "warning") return "tone-warning";
  return "tone-neutral";
}
