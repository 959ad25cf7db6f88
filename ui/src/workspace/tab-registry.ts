// The one list of what the workspace's tabs do around the open instance. Each tab's module
// registers itself here at its top level (the workspace imports every tab module, see
// tab-modules.ts); the instance change and the load-on-display rules then run over whatever is
// registered, so no tab needs to know about another.
//
// A module gives any of:
//  - `reset`: back to its start values when the open instance changes (also clears its running
//    guards; the shared queues and marks are cleared by the workspace itself);
//  - `fill`: fill its form state from the open record (on a change of the open instance and when
//    the list view is shown again);
//  - `loads`: what to load when its tab is shown, with the last-load mark that keeps it fresh and
//    the delay before it starts;
//  - `views`: per tab it draws, the view, the header's refresh and extras and the badge status.

import type { ComponentType } from "react";
import type { InstanceCard, InstanceRecord } from "../store/records";

/** Sidebar order. */
export const WORKSPACE_TAB_IDS = [
  "dashboard",
  "agents",
  "models",
  "channel",
  "skills",
  "tools",
  "command",
  "security",
  "backup",
  "uninstall",
] as const;
export type WorkspaceTabId = (typeof WORKSPACE_TAB_IDS)[number];

export function is_workspace_tab(value: unknown): value is WorkspaceTabId {
  return typeof value === "string" && (WORKSPACE_TAB_IDS as readonly string[]).includes(value);
}

/** The last-load marks; "configuration" is shared by Models, Channel and Web Tools, "dashboard" by Dashboard and Security. */
export type LoadMark = "skills" | "agents" | "backup" | "configuration" | "dashboard" | "health";
export type BadgeStatus = "success" | "error" | "pending";

/** The instance a fill or load is for. `record` is missing when the card has no record. */
export interface OpenTarget {
  card: InstanceCard;
  record: InstanceRecord | undefined;
  /** The workspace generation when the target was taken; see `is_current_generation`. */
  generation: number;
}

/** One row of the load-on-display table. */
export interface DisplayLoad {
  tab: WorkspaceTabId;
  /** Skipped while this mark is fresh; the load sets it itself when it completes. */
  mark: LoadMark;
  delayMs: number;
  run(target: OpenTarget): Promise<void> | void;
}

export interface TabViewProps {
  card: InstanceCard;
  record: InstanceRecord | undefined;
}

/** What the sidebar badge and the header chip read from a tab's view: its provider badges' aggregate. */
export interface TabBadgeState {
  /** "pending" lets the record decide (the record fallback). */
  status: BadgeStatus;
  /** Loading or saving: the badge pulses. */
  busy: boolean;
}

export interface TabView {
  View: ComponentType<TabViewProps>;
  /** The header's "↻"; the header shows it only when given. Resolves when the load has ended. */
  refresh?(target: OpenTarget): Promise<void>;
  /** Counts and buttons at the right of the header. */
  HeaderExtras?: ComponentType<TabViewProps>;
  /** A hook: the tab view's own badge state (tabs with a badge only). */
  useBadge?(record: InstanceRecord | undefined): TabBadgeState;
}

export interface TabModule {
  /** Unique; registering a module of the same name replaces it (hot reload, tests). */
  name: string;
  reset?(): void;
  fill?(target: OpenTarget): void;
  loads?: readonly DisplayLoad[];
  views?: Partial<Record<WorkspaceTabId, TabView>>;
}

const modules = new Map<string, TabModule>();
const changeListeners = new Set<() => void>();

/**
 * Adds a tab module; returns its removal. A load row of a later module for the same tab and mark
 * replaces the earlier one (so a tab's own refresh can take the place of the plain configuration
 * sync), and a later view for a tab replaces the earlier view.
 */
export function register_tab_module(module: TabModule): () => void {
  modules.set(module.name, module);
  changeListeners.forEach((listener) => listener());
  return () => {
    if (modules.get(module.name) !== module) return;
    modules.delete(module.name);
    changeListeners.forEach((listener) => listener());
  };
}

export function tab_modules(): TabModule[] {
  return [...modules.values()];
}

/** Hears of every registration and removal (the workspace re-draws with the new views). */
export function on_tab_modules_change(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

/** The load rows of a shown tab, one per mark, the latest registration winning. */
export function display_loads(tab: WorkspaceTabId): DisplayLoad[] {
  const byMark = new Map<LoadMark, DisplayLoad>();
  for (const module of modules.values()) {
    for (const load of module.loads ?? []) if (load.tab === tab) byMark.set(load.mark, load);
  }
  return [...byMark.values()];
}

export function tab_view(tab: WorkspaceTabId): TabView | undefined {
  let found: TabView | undefined;
  for (const module of modules.values()) found = module.views?.[tab] ?? found;
  return found;
}

/** Every module back to its start values. A module that throws does not stop the others. */
export function reset_tab_modules(): void {
  for (const module of modules.values()) run_safely(() => module.reset?.());
}

export function fill_tab_modules(target: OpenTarget): void {
  for (const module of modules.values()) run_safely(() => module.fill?.(target));
}

function run_safely(step: () => void): void {
  try {
    step();
  } catch (error) {
    console.error(error);
  }
}

// ---- marks and generation, shared by every tab's loads ----

export const FRESH_MS = 300_000;

const marks: Record<LoadMark, number> = { skills: 0, agents: 0, backup: 0, configuration: 0, dashboard: 0, health: 0 };
let generation = 0;

/** True when the mark is positive and less than 300 s old. */
export function is_fresh(mark: number, now = Date.now()): boolean {
  return mark > 0 && now - mark < FRESH_MS;
}

export function load_mark(mark: LoadMark): number {
  return marks[mark];
}

/** A load that completed sets its mark; only a load of the current generation may. */
export function set_load_mark(mark: LoadMark, when = Date.now()): void {
  marks[mark] = when;
}

export function current_generation(): number {
  return generation;
}

/** An answer counts only while the open instance is still the one it was asked for. */
export function is_current_generation(asked: number): boolean {
  return asked === generation;
}

/**
 * Runs queued work one after the other, each when every earlier one has ended, well or not.
 * `clear` drops the work not yet started (it resolves with undefined) and lets new work start
 * without waiting for the old.
 */
export interface SerialQueue {
  run<T>(work: () => Promise<T>): Promise<T | undefined>;
  clear(): void;
}

export function create_serial_queue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  let epoch = 0;
  return {
    run<T>(work: () => Promise<T>) {
      const queuedIn = epoch;
      const start = () => (queuedIn === epoch ? work() : Promise.resolve(undefined));
      const result = tail.then(start, start);
      tail = result.catch(() => undefined);
      return result;
    },
    clear() {
      epoch += 1;
      tail = Promise.resolve();
    },
  };
}

/** The three queues whose pending loads a change of the open instance drops. */
export const load_queues = {
  agents: create_serial_queue(),
  skills: create_serial_queue(),
  configuration: create_serial_queue(),
} as const;

/**
 * Steps 1 and 2 of a change of the open instance: a new generation, every mark 0, the queues
 * emptied, every module reset. Returns the new generation.
 */
export function begin_new_generation(): number {
  generation += 1;
  for (const key of Object.keys(marks) as LoadMark[]) marks[key] = 0;
  Object.values(load_queues).forEach((queue) => queue.clear());
  reset_tab_modules();
  return generation;
}
