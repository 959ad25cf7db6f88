// The Command tab: one command at a time on the open instance, with a history that lives as long
// as the instance stays open (it is never stored).

import { executeInstanceCommand, type ExecuteInstanceCommandResponse } from "../api";
import { app_state } from "../app/app-state";
import { error_text } from "../bridge";
import { create_store } from "../common/store";
import type { UiLanguage } from "../i18n/language";
import type { InstanceRecord } from "../store/records";
import { open_target, remote_part } from "./open-target";
import { is_current_generation, register_tab_module } from "./tab-registry";

export interface CommandRunRecord {
  id: string;
  command: string;
  shell: string;
  platform: string;
  exitCode: number | null;
  stdout: string;
  stderr: string;
  durationMs: number;
}

/** What the status line says; the view words it in the interface language. */
export type CommandStatus =
  | { kind: "none" }
  | { kind: "running" }
  | { kind: "completed" }
  | { kind: "failed"; detail: string };

export interface CommandState {
  input: string;
  runStatus: "idle" | "running" | "error";
  status: CommandStatus;
  history: CommandRunRecord[];
}

const initial = (): CommandState => ({ input: "", runStatus: "idle", status: { kind: "none" }, history: [] });

export const command_state = create_store<CommandState>(initial());

function patch(change: (state: CommandState) => Partial<CommandState>) {
  command_state.update((state) => ({ ...state, ...change(state) }));
}

export function set_command_input(input: string): void {
  patch(() => ({ input }));
}

export function clear_command_history(): void {
  patch(() => ({ history: [], status: { kind: "none" } }));
}

export type PromptPlatform = "windows" | "macos" | "linux" | "unknown";

/**
 * The platform the prompt stands for: a cloud server is Linux; this machine by its system text
 * ("darwin" holds "win", so the Apple names are tested first).
 */
export function prompt_platform(record: InstanceRecord | undefined, machineSystem: string): PromptPlatform {
  if (record?.installType === "vps") return "linux";
  const text = (record?.systemInfo?.os?.trim() || machineSystem || "").toLowerCase();
  if (text.includes("mac") || text.includes("darwin")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux") || text.includes("ubuntu") || text.includes("debian")) return "linux";
  return "unknown";
}

export function prompt_sign(platform: PromptPlatform): string {
  return platform === "windows" ? "PS>" : "$";
}

export function prompt_placeholder(platform: PromptPlatform): string {
  if (platform === "windows") return "dir";
  if (platform === "macos") return "ls -la";
  return "systemctl status tessoran --no-pager";
}

/** The status line in the interface language: a fixed pair of texts, not a message. */
export function command_status_text(status: CommandStatus, language: UiLanguage): string {
  const zh = language === "zh-CN";
  switch (status.kind) {
    case "none":
      return "";
    case "running":
      return zh ? "命令执行中..." : "Running command...";
    case "completed":
      return zh ? "命令执行完成" : "Command completed";
    case "failed":
      return `${zh ? "命令执行失败:" : "Command failed:"} ${status.detail}`.trim();
  }
}

function run_id(now = Date.now()): string {
  return `${now}-${Math.random().toString(36).slice(2, 7)}`;
}

function run_record(answer: ExecuteInstanceCommandResponse): CommandRunRecord {
  return {
    id: run_id(),
    command: answer.command ?? "",
    shell: answer.shell ?? "",
    platform: answer.platform ?? "",
    exitCode: typeof answer.exitCode === "number" ? answer.exitCode : null,
    stdout: answer.stdout ?? "",
    stderr: answer.stderr ?? "",
    durationMs: typeof answer.durationMs === "number" ? answer.durationMs : 0,
  };
}

/** Runs the input's command; the input keeps its text. A blank input or a running command does nothing. */
export async function run_instance_command(): Promise<void> {
  const { input, runStatus } = command_state.get();
  const command = input.trim();
  const target = open_target();
  if (!command || runStatus === "running" || !target) return;
  patch(() => ({ runStatus: "running", status: { kind: "running" } }));
  try {
    const answer = await executeInstanceCommand({ command, ...remote_part(target.record) });
    // Another instance opened meanwhile: this output is not its output.
    if (!is_current_generation(target.generation)) return;
    const ok = answer.success === true;
    patch((state) => ({
      history: [...state.history, run_record(answer)],
      runStatus: ok ? "idle" : "error",
      status: ok ? { kind: "completed" } : { kind: "failed", detail: answer.exitCode == null ? "unknown" : String(answer.exitCode) },
    }));
  } catch (error) {
    if (!is_current_generation(target.generation)) return;
    patch(() => ({ runStatus: "error", status: { kind: "failed", detail: error_text(error).trim() } }));
  }
}

/** This machine's system text, as start-up learned it. */
export function machine_system(): string {
  return app_state.get().systemInfo.operatingSystem;
}

register_tab_module({
  name: "command",
  // Emptied whenever the tabs are filled from the record: every opening, every return to the list.
  fill: () => command_state.update(() => initial()),
});
