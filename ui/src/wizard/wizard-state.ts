// The add-instance wizard's own state (the steps' shared state lives in ../steps) and the rules
// of its frame: which step follows, which buttons are enabled, what the main button reads.

import { create_store } from "../common/store";
import type { UiLanguage } from "../i18n/language";

export type InstallType = "local" | "vps";
export type AuthMethod = "password" | "ssh";
export type InstallStatus = "idle" | "running" | "done" | "error";
export type TaskStatus = "pending" | "active" | "done";
export type LogTone = "muted" | "info" | "success" | "warn";
export type SyncStatus = "idle" | "loading" | "success" | "error";

export interface WizardLogLine {
  text: string;
  tone: LogTone;
  /** The clock stamp of its arrival; absent on the ready line. */
  timestamp?: string;
}

export interface InstallState {
  runId: string | null;
  status: InstallStatus;
  progress: number;
  log: WizardLogLine[];
  tasks: TaskStatus[];
  tick: number;
  alreadyInstalled: boolean;
}

export interface SyncState {
  state: SyncStatus;
  message: string;
  /** The existing-configuration sync has run for this run. */
  synced: boolean;
  /** A setup snapshot has been put into the step states. */
  snapshotApplied: boolean;
}

export const LAST_STEP = 7;

export interface WizardState {
  /** 0 name, 1 Type, 2 Install, 3 Models, 4 Channel, 5 Skills, 6 Web Tools, 7 Role. */
  step: number;
  reinstallRecordId: string | null;
  name: string;
  description: string;
  installType: InstallType;
  host: string;
  sshPort: string;
  gatewayPort: string;
  authMethod: AuthMethod;
  username: string;
  password: string;
  privateKey: string;
  privateKeyShown: boolean;
  install: InstallState;
  sync: SyncState;
  /**
   * Raised whenever the wizard opens or closes or its step changes: an answer that was asked for
   * under an older visit belongs to a step that was left, and is dropped.
   */
  visit: number;
}

/** The six install tasks, in run order; task i stands for step i of the install run. */
export const INSTALL_TASK_LABELS: readonly string[] = [
  "Installation preparation",
  "Environment check",
  "Dependency installation",
  "Tessoran core installation",
  "Status verification",
  "Tessoran runtime preparation",
];

/** Title and description above steps 1 to 7, as plain English texts that `translate` knows. */
export const WIZARD_STEP_TEXTS: Readonly<Record<number, { title: string; description: string }>> = {
  1: { title: "How do you want to install?", description: "Choose an installation mode and review the required settings." },
  2: { title: "Installing Tessoran...", description: "Please keep this window open until all installation steps complete." },
  3: { title: "Configure Models", description: "Set provider credentials and choose available model versions." },
  4: { title: "Configure Messaging Channel", description: "Connect your assistant to your preferred communication platform." },
  5: { title: "Select Skills", description: "Search and enable the skills you want for this brox." },
  6: { title: "Configure Tools", description: "Configure external tools and runtime options." },
  7: { title: "Role Setup", description: "Define role identity, responsibilities, and personality." },
};

export const STEP_LABELS: readonly string[] = ["Type", "Install", "Models", "Channel", "Skills", "Web Tools", "Role"];

const DEFAULT_TEXTS: Readonly<Record<UiLanguage, { name: string; description: string }>> = {
  "en-US": { name: "My New Brox", description: "A reusable Tessoran assistant setup." },
  "zh-CN": { name: "我的新 Brox", description: "一个可复用的 Tessoran 助手配置。" },
};

/** The name and description a new wizard starts with in that language. */
export function default_wizard_texts(language: UiLanguage): { name: string; description: string } {
  return DEFAULT_TEXTS[language === "zh-CN" ? "zh-CN" : "en-US"];
}

export function start_install_state(): InstallState {
  return {
    runId: null,
    status: "idle",
    progress: 0,
    log: [],
    tasks: INSTALL_TASK_LABELS.map(() => "pending"),
    tick: 0,
    alreadyInstalled: false,
  };
}

export function start_sync_state(): SyncState {
  return { state: "idle", message: "", synced: false, snapshotApplied: false };
}

export function start_wizard_state(language: UiLanguage, visit = 0): WizardState {
  const texts = default_wizard_texts(language);
  return {
    step: 0,
    reinstallRecordId: null,
    name: texts.name,
    description: texts.description,
    installType: "local",
    host: "",
    sshPort: "22",
    gatewayPort: "18789",
    authMethod: "password",
    username: "root",
    password: "",
    privateKey: "",
    privateKeyShown: false,
    install: start_install_state(),
    sync: start_sync_state(),
    visit,
  };
}

export const wizard_state = create_store<WizardState>(start_wizard_state("en-US"));

/** A name or description still equal to the old language's default takes the new one's. */
export function follow_language(state: WizardState, from: UiLanguage, to: UiLanguage): WizardState {
  const before = default_wizard_texts(from);
  const after = default_wizard_texts(to);
  const name = state.name === before.name ? after.name : state.name;
  const description = state.description === before.description ? after.description : state.description;
  return name === state.name && description === state.description ? state : { ...state, name, description };
}

/** Back is offered from step 1 on and refused while an install run is running. */
export function can_go_back(state: Pick<WizardState, "step" | "install">): boolean {
  return state.step >= 1 && state.install.status !== "running";
}

export function can_continue(state: Pick<WizardState, "step" | "name" | "install" | "sync">): boolean {
  if (state.step === 0) return state.name.trim() !== "";
  if (state.step === 2) return state.install.status === "done" && state.sync.state !== "loading";
  return true;
}

/** Where Continue leads from the current step: the next step, or the finish. */
export function continue_target(state: Pick<WizardState, "step" | "install">): number | "finish" {
  if (state.step === 2 && state.install.alreadyInstalled) return "finish";
  if (state.step >= LAST_STEP) return "finish";
  return state.step + 1;
}

export type ContinueLabel = { kind: "installing"; dots: number } | { kind: "finish" } | { kind: "continue" };

/** What the main button reads: the running install's cycling dots, "Finish" on the last step, else "Continue". */
export function continue_label(state: Pick<WizardState, "step" | "install">): ContinueLabel {
  if (state.step === 2 && state.install.status === "running") return { kind: "installing", dots: (state.install.tick % 3) + 1 };
  if (state.step === LAST_STEP) return { kind: "finish" };
  return { kind: "continue" };
}

/** A text field's number when it is a positive whole number, else the fallback. */
export function port_number(text: string, fallback: number): number {
  const value = Number(text.trim());
  return Number.isInteger(value) && value > 0 ? value : fallback;
}
