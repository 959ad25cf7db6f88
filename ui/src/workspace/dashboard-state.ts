// The data of the Dashboard tab (and the alerts the Security tab lists): rebuilt from the backend
// each time an instance is opened, never stored.

import {
  loadTessoranDashboardSecurityAlerts,
  loadTessoranDashboardServiceStatus,
  loadTessoranDashboardTokenStats,
  loadTessoranRemoteDashboardSecurityAlerts,
  loadTessoranRemoteDashboardServiceStatus,
  loadTessoranRemoteDashboardTokenStats,
  loadTessoranRemoteSkillsStatus,
  loadTessoranRemoteSystemHealth,
  loadTessoranSkillsStatus,
  loadTessoranSystemHealth,
  type SecurityAlertItem,
  type SetupSnapshotResponse,
} from "../api";
import { error_text } from "../bridge";
import { ChannelProviderCatalog } from "../catalog/channels-tools";
import { SkillCatalog, skill_runtime_identity } from "../catalog/skills";
import { create_store } from "../common/store";
import { TimedOut, with_timeout } from "../common/with-timeout";
import { load_record_setup_snapshot } from "../store/setup-snapshot";
import { record_connection_request } from "../store/operations";
import type { InstanceRecord } from "../store/records";
import { open_target } from "./open-target";
import { is_current_generation, set_load_mark } from "./tab-registry";

export const TIMED_OUT_KEY = "app.dashboard_request_timed_out";
export const DASHBOARD_FAILED_KEY = "app.failed_to_load_dashboard_data_from_tessoran";
export const SERVICE_STATUS_TIMEOUT_MS = 25_000;
export const SNAPSHOT_TIMEOUT_MS = 8_000;
export const SOURCE_TIMEOUT_MS = 45_000;
export const HEALTH_TIMEOUT_MS = 12_000;
const DISPLAY_LIMIT = 220;

export interface InstalledSkill {
  id: string;
  name: string;
  version: string;
  permissions: string[];
  lastActiveMs?: number;
}

export interface DashboardState {
  serviceStatus: string;
  serviceRunning: boolean;
  gatewayReachable: boolean;
  activeModel: string;
  activeChannel: string;
  runtimeVersion: string;
  latestRuntimeVersion: string | null;
  updateAvailable: boolean;
  latencyMs: number | null;
  alerts: SecurityAlertItem[];
  installedSkills: InstalledSkill[];
  skillsInstalledCount: number;
  skillsTotalCount: number;
  tokensToday: number | null;
  tokensYesterday: number | null;
  tokensTotal: number | null;
  tokenStatsLoaded: boolean;
  securityAlertsLoaded: boolean;
  installedSkillsLoaded: boolean;
  /**
   * The last load ended without reading the alerts (it failed before them, or they failed): an
   * empty list then is no all-clear. A later load that reads them clears it.
   */
  securityAlertsUnread: boolean;
  lastUpdatedMs: number | null;
}

export interface SystemHealthState {
  cpuUsage: number;
  ramUsage: number;
  diskUsage: number;
  lastUpdatedMs: number | null;
}

export type LoadStatus = "idle" | "loading" | "error";

/** A message key followed by a detail; the detail is a message key too or an outside text (shown as it is). */
export interface StatusMessage {
  key: string;
  detail: string;
}

export interface DashboardView {
  data: DashboardState;
  status: LoadStatus;
  message: StatusMessage | null;
  busy: boolean;
  health: SystemHealthState;
  healthStatus: LoadStatus;
  /** The health failure: an outside text or a message key. */
  healthMessage: string;
  healthBusy: boolean;
}

export function initial_dashboard_state(): DashboardState {
  return {
    serviceStatus: "stopped",
    serviceRunning: false,
    gatewayReachable: false,
    activeModel: "N/A",
    activeChannel: "N/A",
    runtimeVersion: "N/A",
    latestRuntimeVersion: null,
    updateAvailable: false,
    latencyMs: null,
    alerts: [],
    installedSkills: [],
    skillsInstalledCount: 0,
    skillsTotalCount: 0,
    tokensToday: null,
    tokensYesterday: null,
    tokensTotal: null,
    tokenStatsLoaded: false,
    securityAlertsLoaded: false,
    installedSkillsLoaded: false,
    securityAlertsUnread: false,
    lastUpdatedMs: null,
  };
}

export function initial_dashboard_view(): DashboardView {
  return {
    data: initial_dashboard_state(),
    status: "idle",
    message: null,
    busy: false,
    health: { cpuUsage: 0, ramUsage: 0, diskUsage: 0, lastUpdatedMs: null },
    healthStatus: "idle",
    healthMessage: "",
    healthBusy: false,
  };
}

export const dashboard_state = create_store<DashboardView>(initial_dashboard_view());

let dashboardRunning = false;
let healthRunning = false;

/** Back to the start values; running guards cleared (a change of the open instance). */
export function reset_dashboard(): void {
  dashboardRunning = false;
  healthRunning = false;
  dashboard_state.update(() => initial_dashboard_view());
}

// ---- collected failures ----

/** Adds a failure text to the collected ones: trimmed, blank skipped, each text once, joined by " | ". */
export function add_failure(collected: string, text: string | null | undefined): string {
  const part = (text ?? "").trim();
  if (!part) return collected;
  if (!collected) return part;
  if (collected.includes(part)) return collected;
  return `${collected} | ${part}`;
}

/** The first failure of the collection, cut to 220 characters and "...". */
export function failure_display(collected: string): string {
  const first = collected.split("|")[0]!.trim();
  return first.length > DISPLAY_LIMIT ? `${first.slice(0, DISPLAY_LIMIT)}...` : first;
}

/** A failure as collected text: the time-out as its message key, else the error's own text. */
export function failure_text(error: unknown): string {
  return error instanceof TimedOut ? error.message : error_text(error);
}

// ---- helpers of the answers ----

function trimmed(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

function number_or_null(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function timestamp(value: unknown): number {
  return number_or_null(value) ?? Date.now();
}

/** A usage figure: a finite number clamped to 0..100, else 0. */
export function clamp_usage(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

function capitalised_words(id: string): string {
  return id
    .split(/[-_]/)
    .filter((word) => word)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

/** What the dashboard keeps for a channel provider id: its catalog label key, else its words capitalised. */
export function channel_label(id: string | null | undefined): string {
  const text = trimmed(id);
  if (!text || text === "none") return "N/A";
  const entry = ChannelProviderCatalog.providers.find((provider) => provider.id === text);
  return entry ? entry.label : capitalised_words(text);
}

/** The model and channel a setup snapshot names; null when it has no configuration file. */
export function snapshot_model_and_channel(snapshot: SetupSnapshotResponse): { activeModel: string; activeChannel: string } | null {
  if (!snapshot.configExists) return null;
  const provider = trimmed(snapshot.modelProviderId);
  const byProvider = snapshot.modelIdsByProvider?.[provider] ?? [];
  const model = byProvider.length > 0 ? byProvider[0] : snapshot.modelSelectedIds?.[0];
  return {
    activeModel: trimmed(model) || "N/A",
    activeChannel: channel_label(snapshot.channelProviderId),
  };
}

function skill_lookup() {
  return SkillCatalog.map((skill) => skill_runtime_identity(skill));
}

// ---- the loads, local or remote by the record ----

function service_status(record: InstanceRecord) {
  return record.installType === "vps"
    ? loadTessoranRemoteDashboardServiceStatus(record_connection_request(record))
    : loadTessoranDashboardServiceStatus();
}

function token_stats(record: InstanceRecord) {
  return record.installType === "vps"
    ? loadTessoranRemoteDashboardTokenStats(record_connection_request(record))
    : loadTessoranDashboardTokenStats();
}

function security_alerts(record: InstanceRecord) {
  return record.installType === "vps"
    ? loadTessoranRemoteDashboardSecurityAlerts(record_connection_request(record))
    : loadTessoranDashboardSecurityAlerts();
}

function skills_status(record: InstanceRecord) {
  const request = { skills: skill_lookup(), includeAllRuntimeSkills: true };
  return record.installType === "vps"
    ? loadTessoranRemoteSkillsStatus({ ...record_connection_request(record), ...request })
    : loadTessoranSkillsStatus(request);
}

function system_health(record: InstanceRecord) {
  return record.installType === "vps"
    ? loadTessoranRemoteSystemHealth(record_connection_request(record))
    : loadTessoranSystemHealth();
}

/**
 * Whether an alerts answer holds what the audit found. The backend answers an empty list with the
 * status query's failure when it had no report to read, so an empty list beside a failure is
 * unknown, not clear.
 */
function alerts_were_read(alerts: readonly SecurityAlertItem[], sourceError: string | null | undefined): boolean {
  return alerts.length > 0 || !trimmed(sourceError);
}

// Alerts of an earlier load are not shown as the state of now, nor offered for repair.
const UNREAD_ALERTS: Partial<DashboardState> = { alerts: [], securityAlertsUnread: true };

function patch_data(change: (data: DashboardState) => Partial<DashboardState>, extra: Partial<DashboardView> = {}) {
  dashboard_state.update((view) => ({ ...view, ...extra, data: { ...view.data, ...change(view.data) } }));
}

/**
 * Fills the dashboard of the open instance: the service status first, as the gate; then the setup
 * snapshot; then tokens, alerts and skills at once. Skipped while one runs. Answers that arrive
 * after the open instance changed are dropped whole.
 */
export async function refresh_dashboard({ silent = true }: { silent?: boolean } = {}): Promise<void> {
  const target = open_target();
  const record = target?.record;
  if (!target || !record || dashboardRunning) return;
  const generation = target.generation;
  const counts = () => is_current_generation(generation);
  const first = dashboard_state.get().data.lastUpdatedMs === null;
  dashboardRunning = true;
  dashboard_state.update((view) => ({
    ...view,
    busy: true,
    ...(!silent && first ? { status: "loading" as const, message: null } : {}),
  }));
  let collected = "";
  const failed_message = (): Partial<DashboardView> => ({
    status: "error",
    message: { key: DASHBOARD_FAILED_KEY, detail: failure_display(collected) },
  });
  try {
    let status;
    try {
      status = await with_timeout(service_status(record), SERVICE_STATUS_TIMEOUT_MS, TIMED_OUT_KEY);
    } catch (error) {
      if (counts()) {
        patch_data(() => UNREAD_ALERTS, {
          status: "error",
          message: { key: DASHBOARD_FAILED_KEY, detail: failure_text(error).trim() },
        });
      }
      return;
    }
    if (!counts()) return;
    collected = add_failure(collected, status.sourceError);
    const latest = trimmed(status.latestRuntimeVersion);
    patch_data(
      () => ({
        serviceStatus: trimmed(status.serviceStatus) || "stopped",
        serviceRunning: status.serviceRunning === true,
        gatewayReachable: status.gatewayReachable === true,
        runtimeVersion: trimmed(status.runtimeVersion) || "N/A",
        latestRuntimeVersion: latest || null,
        updateAvailable: status.updateAvailable === true,
        latencyMs: number_or_null(status.latencyMs),
        lastUpdatedMs: timestamp(status.lastUpdatedMs),
      }),
      collected ? failed_message() : { status: "idle", message: null },
    );

    try {
      const snapshot = await with_timeout(load_record_setup_snapshot(record), SNAPSHOT_TIMEOUT_MS, TIMED_OUT_KEY);
      if (!counts()) return;
      const named = snapshot_model_and_channel(snapshot);
      if (named) patch_data(() => named);
    } catch (error) {
      if (!counts()) return;
      collected = add_failure(collected, failure_text(error));
      dashboard_state.update((view) => ({ ...view, ...failed_message() }));
    }

    const on_failure =
      (flag: "tokenStatsLoaded" | "securityAlertsLoaded" | "installedSkillsLoaded", also: Partial<DashboardState> = {}) =>
      (error: unknown) => {
        if (!counts()) return;
        collected = add_failure(collected, failure_text(error));
        patch_data(() => ({ ...also, [flag]: true }), failed_message());
      };
    const error_if_collected = () => (collected ? failed_message() : {});

    await Promise.all([
      with_timeout(token_stats(record), SOURCE_TIMEOUT_MS, TIMED_OUT_KEY).then((answer) => {
        if (!counts()) return;
        collected = add_failure(collected, answer.sourceError);
        patch_data(
          () => ({
            tokensToday: number_or_null(answer.tokensToday),
            tokensYesterday: number_or_null(answer.tokensYesterday),
            tokensTotal: number_or_null(answer.tokensTotal),
            tokenStatsLoaded: true,
            lastUpdatedMs: timestamp(answer.lastUpdatedMs),
          }),
          error_if_collected(),
        );
      }, on_failure("tokenStatsLoaded")),
      with_timeout(security_alerts(record), SOURCE_TIMEOUT_MS, TIMED_OUT_KEY).then((answer) => {
        if (!counts()) return;
        collected = add_failure(collected, answer.sourceError);
        const alerts = (answer.alerts ?? []).map((alert) => ({ ...alert, autoFixSupported: alert.autoFixSupported === true }));
        patch_data(
          () => ({
            alerts,
            securityAlertsLoaded: true,
            securityAlertsUnread: !alerts_were_read(alerts, answer.sourceError),
            lastUpdatedMs: timestamp(answer.lastUpdatedMs),
          }),
          error_if_collected(),
        );
      }, on_failure("securityAlertsLoaded", UNREAD_ALERTS)),
      with_timeout(skills_status(record), SOURCE_TIMEOUT_MS, TIMED_OUT_KEY).then((answer) => {
        if (!counts()) return;
        const statuses = answer.statuses ?? [];
        const installedSkills = statuses
          .filter((status) => status.installed)
          .map((status) => ({
            id: status.id,
            name: status.name,
            version: "N/A",
            permissions: [status.disabled ? "DISABLED" : status.eligible ? "READY" : "UNAVAILABLE"],
          }));
        patch_data(() => ({
          installedSkills,
          skillsInstalledCount: installedSkills.length,
          skillsTotalCount: statuses.filter((status) => status.eligible).length,
          installedSkillsLoaded: true,
        }));
      }, on_failure("installedSkillsLoaded")),
    ]);
    if (counts()) set_load_mark("dashboard");
  } finally {
    // After a change of the open instance the reset has cleared both, and a newer refresh may own them.
    if (counts()) {
      dashboardRunning = false;
      dashboard_state.update((view) => ({ ...view, busy: false }));
    }
  }
}

/** Fills the health figures of the open instance; skipped while one runs. */
export async function refresh_system_health({ silent = true }: { silent?: boolean } = {}): Promise<void> {
  const target = open_target();
  const record = target?.record;
  if (!target || !record || healthRunning) return;
  const generation = target.generation;
  const counts = () => is_current_generation(generation);
  const first = dashboard_state.get().health.lastUpdatedMs === null;
  healthRunning = true;
  dashboard_state.update((view) => ({
    ...view,
    healthBusy: true,
    ...(!silent && first ? { healthStatus: "loading" as const, healthMessage: "" } : {}),
  }));
  try {
    const answer = await with_timeout(system_health(record), HEALTH_TIMEOUT_MS, TIMED_OUT_KEY);
    if (!counts()) return;
    const problem = trimmed(answer.sourceError);
    dashboard_state.update((view) => ({
      ...view,
      health: {
        cpuUsage: clamp_usage(answer.cpuUsage),
        ramUsage: clamp_usage(answer.ramUsage),
        diskUsage: clamp_usage(answer.diskUsage),
        lastUpdatedMs: Date.now(),
      },
      healthStatus: problem ? "error" : "idle",
      healthMessage: problem,
    }));
    set_load_mark("health");
  } catch (error) {
    if (!counts()) return;
    dashboard_state.update((view) => ({ ...view, healthStatus: "error", healthMessage: failure_text(error) }));
  } finally {
    if (counts()) {
      healthRunning = false;
      dashboard_state.update((view) => ({ ...view, healthBusy: false }));
    }
  }
}
