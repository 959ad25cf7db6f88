// The dashboard: gateway service state, token use, security findings, machine health, the
// combined overview, this machine's summary and the security repair. Each remote read takes the
// connection fields at the top level of its request.

import { callWithNothing, callWithOptionalRequest, callWithRequest } from "./command";
import type { CommandOutputResponse, RemoteOnlyRequest, RemoteTessoranConnectionRequest } from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

/** Shared by the four remote dashboard reads. */
export type LoadRemoteTessoranDashboardOverviewRequest = RemoteTessoranConnectionRequest;
export type LoadRemoteTessoranSystemHealthRequest = RemoteTessoranConnectionRequest;
export type RepairTessoranSecurityRequest = RemoteOnlyRequest;

// ---------------------------------------------------------------------------------------------
// Responses

export type GatewayServiceStatus = "running" | "degraded" | "stopped";
export type SecurityAlertTone = "warning" | "danger" | "neutral";

/** `sourceError` names the sources that failed; null when all answered. Times are Unix milliseconds. */
export interface DashboardServiceStatusResponse {
  serviceStatus: GatewayServiceStatus;
  serviceRunning: boolean;
  serviceDetail: string;
  gatewayReachable: boolean;
  runtimeVersion: string;
  latestRuntimeVersion: string | null;
  updateAvailable: boolean;
  latencyMs: number | null;
  lastUpdatedMs: number;
  sourceError: string | null;
}

export interface DashboardTokenStatsResponse {
  tokensToday: number | null;
  tokensYesterday: number | null;
  tokensTotal: number | null;
  lastUpdatedMs: number;
  sourceError: string | null;
}

/** One finding of the runtime's security audit. */
export interface SecurityAlertItem {
  id: string;
  title: string;
  detail: string;
  tone: SecurityAlertTone;
  autoFixSupported: boolean;
  timestampMs: number | null;
}

export interface DashboardSecurityAlertsResponse {
  alerts: SecurityAlertItem[];
  lastUpdatedMs: number;
  sourceError: string | null;
}

/** Usage values are whole percent, 0 to 100. */
export interface SystemHealthResponse {
  cpuUsage: number;
  ramUsage: number;
  diskUsage: number;
  sourceError: string | null;
}

/** A skill the dashboard lists as installed and ready. */
export interface InstalledSkillItem {
  id: string;
  name: string;
  version: string;
  permissions: string[];
  lastActiveMs: number | null;
}

/** Every value of the four narrower dashboard answers in one record. */
export interface DashboardOverviewResponse {
  serviceStatus: GatewayServiceStatus;
  serviceRunning: boolean;
  serviceDetail: string;
  gatewayReachable: boolean;
  activeModel: string;
  activeChannel: string;
  runtimeVersion: string;
  latestRuntimeVersion: string | null;
  updateAvailable: boolean;
  latencyMs: number | null;
  cpuUsage: number;
  ramUsage: number;
  diskUsage: number;
  alerts: SecurityAlertItem[];
  installedSkills: InstalledSkillItem[];
  skillsInstalledCount: number;
  skillsTotalCount: number;
  tokensToday: number | null;
  tokensYesterday: number | null;
  tokensTotal: number | null;
  lastUpdatedMs: number;
  sourceError: string | null;
}

/** Display texts about this machine; each is "Unknown" when the system does not tell. */
export interface LocalSystemInfoResponse {
  computerName: string;
  operatingSystem: string;
  cpu: string;
  memory: string;
  availableStorage: string;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function getLocalSystemInfo(): Promise<LocalSystemInfoResponse> {
  return callWithNothing("get_local_system_info");
}

export function loadTessoranDashboardOverview(): Promise<DashboardOverviewResponse> {
  return callWithNothing("load_tessoran_dashboard_overview");
}

export function loadTessoranDashboardSecurityAlerts(): Promise<DashboardSecurityAlertsResponse> {
  return callWithNothing("load_tessoran_dashboard_security_alerts");
}

export function loadTessoranDashboardServiceStatus(): Promise<DashboardServiceStatusResponse> {
  return callWithNothing("load_tessoran_dashboard_service_status");
}

export function loadTessoranDashboardTokenStats(): Promise<DashboardTokenStatsResponse> {
  return callWithNothing("load_tessoran_dashboard_token_stats");
}

export function loadTessoranRemoteDashboardOverview(
  request: LoadRemoteTessoranDashboardOverviewRequest,
): Promise<DashboardOverviewResponse> {
  return callWithRequest("load_tessoran_remote_dashboard_overview", request);
}

export function loadTessoranRemoteDashboardSecurityAlerts(
  request: LoadRemoteTessoranDashboardOverviewRequest,
): Promise<DashboardSecurityAlertsResponse> {
  return callWithRequest("load_tessoran_remote_dashboard_security_alerts", request);
}

export function loadTessoranRemoteDashboardServiceStatus(
  request: LoadRemoteTessoranDashboardOverviewRequest,
): Promise<DashboardServiceStatusResponse> {
  return callWithRequest("load_tessoran_remote_dashboard_service_status", request);
}

export function loadTessoranRemoteDashboardTokenStats(
  request: LoadRemoteTessoranDashboardOverviewRequest,
): Promise<DashboardTokenStatsResponse> {
  return callWithRequest("load_tessoran_remote_dashboard_token_stats", request);
}

export function loadTessoranRemoteSystemHealth(
  request: LoadRemoteTessoranSystemHealthRequest,
): Promise<SystemHealthResponse> {
  return callWithRequest("load_tessoran_remote_system_health", request);
}

export function loadTessoranSystemHealth(): Promise<SystemHealthResponse> {
  return callWithNothing("load_tessoran_system_health");
}

/** Repairs this machine's security configuration. */
export function repairTessoranSecurityConfig(): Promise<CommandOutputResponse> {
  return callWithNothing("repair_tessoran_security_config");
}

/** The same repair, on the request's `remote` when one is given. */
export function repairTessoranSecurityConfigWithRequest(
  request?: RepairTessoranSecurityRequest | null,
): Promise<CommandOutputResponse> {
  return callWithOptionalRequest("repair_tessoran_security_config_with_request", request);
}
