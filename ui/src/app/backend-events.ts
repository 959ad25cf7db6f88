// The backend's events are heard from start to end of the interface, through one listener each;
// the areas that handle them (install runs, the channel plugin's log) add their handlers here.

import {
  onChannelPluginLog,
  onInstallDone,
  onInstallError,
  onInstallLog,
  onInstallStarted,
  onInstallStep,
  type ChannelPluginLogPayload,
  type InstallDonePayload,
  type InstallErrorPayload,
  type InstallLogPayload,
  type InstallStartedPayload,
  type InstallStepPayload,
} from "../api";
import { bridge_available } from "../bridge";

export const install_started_handlers = new Set<(payload: InstallStartedPayload) => void>();
export const install_step_handlers = new Set<(payload: InstallStepPayload) => void>();
export const install_log_handlers = new Set<(payload: InstallLogPayload) => void>();
export const install_error_handlers = new Set<(payload: InstallErrorPayload) => void>();
export const install_done_handlers = new Set<(payload: InstallDonePayload) => void>();
export const channel_plugin_log_handlers = new Set<(payload: ChannelPluginLogPayload) => void>();

function to_all<T>(handlers: ReadonlySet<(payload: T) => void>) {
  return (payload: T) => [...handlers].forEach((handler) => handler(payload));
}

let registered = false;

/** Registers the listeners once for the life of the page; outside the window there are none. */
export function register_backend_listeners(): void {
  if (registered || !bridge_available()) return;
  registered = true;
  onInstallStarted(to_all(install_started_handlers));
  onInstallStep(to_all(install_step_handlers));
  onInstallLog(to_all(install_log_handlers));
  onInstallError(to_all(install_error_handlers));
  onInstallDone(to_all(install_done_handlers));
  onChannelPluginLog(to_all(channel_plugin_log_handlers));
}
