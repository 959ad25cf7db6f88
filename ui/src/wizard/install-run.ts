// The install step's run as pure changes of the wizard state: starting it, the start command's
// answer, and the backend's install events of the current run.

import type {
  InstallDonePayload,
  InstallErrorPayload,
  InstallLogPayload,
  InstallStartedPayload,
  InstallStepPayload,
  StartInstallRequest,
  StartRemoteInstallRequest,
} from "../api";
import { system_word } from "../common/system-word";
import {
  INSTALL_TASK_LABELS,
  port_number,
  start_sync_state,
  type InstallState,
  type LogTone,
  type TaskStatus,
  type WizardLogLine,
  type WizardState,
} from "./wizard-state";

export const LOG_CAP = 500;
export const READY_LINE: WizardLogLine = { text: "[installer] Ready to start installation.", tone: "muted" };
export const START_FAILED_LINE = "[installer] Unable to start installation. Please check your environment and retry.";

// ESC "[" digits and ";" then a letter: the colour and cursor codes installers print.
const TERMINAL_ESCAPE = /\u001b\[[0-9;]*[A-Za-z]/g;
const LEADING_CLOCK = /^\[\d{1,2}:\d{2}:\d{2}(?:\.\d{1,3})?\]\s*/;

/** A log line without terminal escapes, a leading "[hh:mm:ss(.mmm)]" stamp, and leading blanks. */
export function clean_log_line(text: string): string {
  return text.replace(TERMINAL_ESCAPE, "").replace(LEADING_CLOCK, "").replace(/^\s+/, "");
}

export function is_already_installed_line(text: string): boolean {
  const lower = text.toLowerCase();
  return (
    lower.includes("tessoran is already installed on this system") ||
    lower.includes("existing tessoran installation detected")
  );
}

/** The local time as hh:mm:ss. */
export function clock_stamp(now: Date = new Date()): string {
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
}

/** The install script family: this machine's system word for a local install, Linux for a server. */
export function install_target_os(installType: WizardState["installType"], localSystemName: string): string {
  return installType === "vps" ? "linux" : system_word(localSystemName);
}

export type InstallStart =
  | { kind: "local"; request: StartInstallRequest }
  | { kind: "remote"; request: StartRemoteInstallRequest };

/** The start command and its request for the wizard's target. Secrets go only with their method. */
export function install_start_request(state: WizardState, localSystemName: string): InstallStart {
  if (state.installType === "local") {
    return { kind: "local", request: { targetOs: install_target_os("local", localSystemName), mode: "real" } };
  }
  const request: StartRemoteInstallRequest = {
    targetOs: "linux",
    host: state.host.trim(),
    port: port_number(state.sshPort, 22),
    username: state.username.trim() || "root",
    authMethod: state.authMethod,
  };
  if (state.authMethod === "password") request.password = state.password;
  else request.sshPrivateKey = state.privateKey;
  return { kind: "remote", request };
}

/** A new run starts: running, nothing done, the first task active, no run id yet, a fresh sync. */
export function begin_install_run(state: WizardState): WizardState {
  return {
    ...state,
    install: {
      ...state.install,
      runId: null,
      status: "running",
      progress: 0,
      log: [],
      tasks: INSTALL_TASK_LABELS.map((_, index) => (index === 0 ? "active" : "pending")),
      alreadyInstalled: false,
    },
    sync: start_sync_state(),
  };
}

export function install_started_answer(state: WizardState, runId: string, stamp: string): WizardState {
  return {
    ...state,
    install: { ...state.install, runId, log: [{ text: "[installer] Installation task started.", tone: "info", timestamp: stamp }] },
  };
}

/** The start was refused: the fixed warning, then the backend's own text on a line of its own. */
export function install_start_failed(state: WizardState, backendText: string, stamp: string): WizardState {
  const log: WizardLogLine[] = [{ text: START_FAILED_LINE, tone: "warn", timestamp: stamp }];
  const detail = backendText.trim();
  if (detail) log.push({ text: detail, tone: "warn", timestamp: stamp });
  return { ...state, install: { ...state.install, status: "error", progress: 96, log } };
}

export type InstallEvent =
  | { kind: "started"; payload: InstallStartedPayload }
  | { kind: "log"; payload: InstallLogPayload }
  | { kind: "step"; payload: InstallStepPayload }
  | { kind: "done"; payload: InstallDonePayload }
  | { kind: "error"; payload: InstallErrorPayload };

const TONES = new Set<LogTone>(["muted", "info", "success", "warn"]);

function append(install: InstallState, text: string, tone: LogTone, stamp: string): InstallState {
  const log = [...install.log, { text, tone, timestamp: stamp }];
  return { ...install, log: log.length > LOG_CAP ? log.slice(log.length - LOG_CAP) : log };
}

function tasks_at(index: number, success: boolean): TaskStatus[] {
  const at = Math.min(Math.max(Math.trunc(index) || 0, 0), INSTALL_TASK_LABELS.length - 1);
  return INSTALL_TASK_LABELS.map((_, i) => (i < at ? "done" : i > at ? "pending" : success ? "done" : "active"));
}

/** One backend event applied to the wizard; events of any other run (or before the start answered) change nothing. */
export function apply_install_event(state: WizardState, event: InstallEvent, stamp: string): WizardState {
  const install = state.install;
  if (install.runId === null || event.payload.runId !== install.runId) return state;
  let next: InstallState = install;
  switch (event.kind) {
    case "started":
      next = append(install, "[installer] Installation is in progress...", "info", stamp);
      break;
    case "log": {
      const line = clean_log_line(String(event.payload.line ?? ""));
      if (!line) return state;
      const tone = TONES.has(event.payload.tone as LogTone) ? (event.payload.tone as LogTone) : "muted";
      next = append(install, line, tone, stamp);
      if (is_already_installed_line(line)) next = { ...next, alreadyInstalled: true };
      break;
    }
    case "step":
      next = {
        ...install,
        progress: Number.isFinite(event.payload.progress) ? event.payload.progress : install.progress,
        tasks: tasks_at(event.payload.stepIndex, event.payload.status === "success"),
      };
      break;
    case "done": {
      const ok = event.payload.success === true;
      const code = event.payload.exitCode ?? "unknown";
      next = append(
        {
          ...install,
          status: ok ? "done" : "error",
          progress: ok ? 100 : 96,
          tasks: ok ? INSTALL_TASK_LABELS.map(() => "done") : install.tasks,
        },
        ok ? "[installer] Install completed successfully." : `[installer] Install failed (exit code: ${code}).`,
        ok ? "success" : "warn",
        stamp,
      );
      break;
    }
    case "error":
      next = append(
        { ...install, status: "error", progress: Math.max(install.progress, 96) },
        `[installer] ${event.payload.message}`,
        "warn",
        stamp,
      );
      break;
  }
  return { ...state, install: next };
}

/** The log as shown and stored: the ready line while it is empty. */
export function shown_log(install: Pick<InstallState, "log">): WizardLogLine[] {
  return install.log.length > 0 ? install.log : [READY_LINE];
}
