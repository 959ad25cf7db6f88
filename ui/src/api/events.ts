// The backend's events and their payloads. Each helper listens until the returned function is
// called; like `listen`, it throws BridgeUnavailableError outside the window.

import { listen } from "../bridge";
import type { InstallMode } from "./install";
import type { TargetOs } from "./shared";

export const INSTALL_STARTED_EVENT = "install:started";
export const INSTALL_STEP_EVENT = "install:step";
export const INSTALL_LOG_EVENT = "install:log";
export const INSTALL_ERROR_EVENT = "install:error";
export const INSTALL_DONE_EVENT = "install:done";
export const CHANNEL_PLUGIN_LOG_EVENT = "channel-plugin:log";

// A run sends install:started first, then steps and log lines, install:error just before
// install:done when it fails, and nothing after install:done. Every payload carries the `runId`
// that the install command answered.

export interface InstallStartedPayload {
  runId: string;
  targetOs: TargetOs;
  mode: InstallMode;
  scriptPath: string;
}

export type InstallStepStatus = "waiting" | "running" | "success" | "error";

export interface InstallStepPayload {
  runId: string;
  /** Counted from 0. */
  stepIndex: number;
  stepTotal: number;
  stepName: string;
  status: InstallStepStatus;
  /** The run's progress in whole percent, 0 to 100. */
  progress: number;
}

/** "system" is a message of the run itself rather than a script's output. */
export type OutputStream = "stdout" | "stderr" | "system";
export type InstallLogTone = "warn" | "success" | "info" | "muted";

export interface InstallLogPayload {
  runId: string;
  stream: OutputStream;
  line: string;
  tone: InstallLogTone;
}

export interface InstallErrorPayload {
  runId: string;
  message: string;
}

export interface InstallDonePayload {
  runId: string;
  success: boolean;
  /** Null when a failed remote step ended without an exit status. */
  exitCode: number | null;
}

/** One output line of the channel plugin's install script, or of its runner ("system"). */
export interface ChannelPluginLogPayload {
  scriptId: string;
  targetOs: TargetOs;
  stream: OutputStream;
  line: string;
}

export function onInstallStarted(handler: (payload: InstallStartedPayload) => void): () => void {
  return listen<InstallStartedPayload>(INSTALL_STARTED_EVENT, handler);
}

export function onInstallStep(handler: (payload: InstallStepPayload) => void): () => void {
  return listen<InstallStepPayload>(INSTALL_STEP_EVENT, handler);
}

export function onInstallLog(handler: (payload: InstallLogPayload) => void): () => void {
  return listen<InstallLogPayload>(INSTALL_LOG_EVENT, handler);
}

export function onInstallError(handler: (payload: InstallErrorPayload) => void): () => void {
  return listen<InstallErrorPayload>(INSTALL_ERROR_EVENT, handler);
}

export function onInstallDone(handler: (payload: InstallDonePayload) => void): () => void {
  return listen<InstallDonePayload>(INSTALL_DONE_EVENT, handler);
}

export function onChannelPluginLog(handler: (payload: ChannelPluginLogPayload) => void): () => void {
  return listen<ChannelPluginLogPayload>(CHANNEL_PLUGIN_LOG_EVENT, handler);
}
