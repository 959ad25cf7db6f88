// Installing the runtime, preparing it and its providers, upgrading, uninstalling, and the
// instance console. An install run answers at once and reports on through the install events
// (events.ts), matched by `runId`.

import { callWithNothing, callWithOptionalRequest, callWithRequest } from "./command";
import type { CommandOutputResponse, RemoteTessoranConnectionRequest, TargetOs } from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

/** An empty request is a real run on this machine. */
export interface StartInstallRequest {
  /** Mapped by the backend to a TargetOs word; nothing means "windows". */
  targetOs?: string | null;
  /** "mock" (any case) starts the simulated run; anything else the real one. */
  mode?: string | null;
  scriptId?: string | null;
}

export interface StartRemoteInstallRequest extends RemoteTessoranConnectionRequest {
  targetOs?: string | null;
}

/** Every field may be left out, and so may the whole request; `ensureGateway` then counts as true. */
export interface PrepareTessoranRuntimeRequest {
  ensureGateway?: boolean | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface PrepareTessoranProviderRequest {
  providerId: string;
  pluginId?: string | null;
  pluginInstallSpec?: string | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface UpgradeTessoranRuntimeRequest {
  remote?: RemoteTessoranConnectionRequest | null;
  /** Chooses the upgrade script; used only with `remote`. */
  remoteTargetOs?: string | null;
}

export interface UninstallRemoteTessoranRequest extends RemoteTessoranConnectionRequest {
  targetOs?: string | null;
}

export interface ExecuteInstanceCommandRequest {
  command: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

// ---------------------------------------------------------------------------------------------
// Responses

export type InstallMode = "mock" | "real";

export interface StartInstallResponse {
  runId: string;
  targetOs: TargetOs;
  mode: InstallMode;
  scriptPath: string;
}

export interface PrepareTessoranRuntimeResponse {
  runtimeReady: boolean;
  gatewayReady: boolean;
  message: string;
}

export interface PrepareTessoranProviderResponse {
  providerId: string;
  pluginEnabled: boolean;
  message: string;
}

export interface UpgradeTessoranRuntimeResponse {
  success: boolean;
  message: string;
  /** Null when the upgrade script printed nothing. */
  log: string | null;
}

/** A command that ran and exited non-zero is answered with this record, `success` false. */
export interface ExecuteInstanceCommandResponse {
  success: boolean;
  command: string;
  shell: string;
  platform: string;
  exitCode: number | null;
  stdout: string;
  stderr: string;
  combinedOutput: string;
  durationMs: number;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function startInstall(request: StartInstallRequest): Promise<StartInstallResponse> {
  return callWithRequest("start_install", request);
}

export function startRemoteInstall(request: StartRemoteInstallRequest): Promise<StartInstallResponse> {
  return callWithRequest("start_remote_install", request);
}

export function executeInstanceCommand(
  request: ExecuteInstanceCommandRequest,
): Promise<ExecuteInstanceCommandResponse> {
  return callWithRequest("execute_instance_command", request);
}

export function prepareTessoranProvider(
  request: PrepareTessoranProviderRequest,
): Promise<PrepareTessoranProviderResponse> {
  return callWithRequest("prepare_tessoran_provider", request);
}

export function prepareTessoranRuntime(
  request?: PrepareTessoranRuntimeRequest | null,
): Promise<PrepareTessoranRuntimeResponse> {
  return callWithOptionalRequest("prepare_tessoran_runtime", request);
}

export function uninstallTessoranLocal(): Promise<CommandOutputResponse> {
  return callWithNothing("uninstall_tessoran_local");
}

export function uninstallTessoranRemote(request: UninstallRemoteTessoranRequest): Promise<CommandOutputResponse> {
  return callWithRequest("uninstall_tessoran_remote", request);
}

export function upgradeTessoranRuntime(
  request: UpgradeTessoranRuntimeRequest,
): Promise<UpgradeTessoranRuntimeResponse> {
  return callWithRequest("upgrade_tessoran_runtime", request);
}
