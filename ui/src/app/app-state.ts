// The state of the frame that is not the record list: which view shows, the open instance, the
// gear menu and the questions over the page, and what start-up learned about this machine.

import { create_store } from "../common/store";
import type { InstanceCard, InstanceRecord } from "../store/records";

export type View = "instances" | "logs" | "about";

export interface SystemInfo {
  computerName: string;
  operatingSystem: string;
  cpu: string;
  memory: string;
  availableStorage: string;
}

/** A card and its record that a question or the wizard is about. */
export interface CardTarget {
  card: InstanceCard;
  recordId: string | null;
}

export interface AppState {
  view: View;
  /** "N/A" until the shell has answered. */
  appVersion: string;
  systemInfo: SystemInfo;
  systemInfoLoading: boolean;
  /** A copy of the card of the instance open in the workspace. */
  openInstance: InstanceCard | null;
  workspaceTab: string;
  /** Raised by one on every change of the open instance. */
  openGeneration: number;
  /** The card whose gear menu is open. */
  gearMenu: string | null;
  cardToDelete: InstanceCard | null;
  /** The uninstalled instance awaiting the reinstall question. */
  uninstalled: CardTarget | null;
  wizardOpen: boolean;
  /** The record the open wizard reinstalls, if any. */
  reinstall: CardTarget | null;
}

interface NavigatorFigures {
  platform?: string;
  hardwareConcurrency?: number;
  deviceMemory?: number;
}

/** What the web view itself can tell about this machine. */
export function fallback_system_info(figures: NavigatorFigures = typeof navigator === "undefined" ? {} : navigator): SystemInfo {
  const cores = figures.hardwareConcurrency;
  const memory = figures.deviceMemory;
  return {
    computerName: "Unknown",
    operatingSystem: figures.platform || "Unknown",
    cpu: typeof cores === "number" && cores > 0 ? `${cores} logical cores` : "Unknown",
    memory: typeof memory === "number" && memory > 0 ? `${memory} GB` : "Unknown",
    availableStorage: "Unknown",
  };
}

export function initial_app_state(): AppState {
  return {
    view: "instances",
    appVersion: "N/A",
    systemInfo: fallback_system_info(),
    systemInfoLoading: true,
    openInstance: null,
    workspaceTab: "dashboard",
    openGeneration: 0,
    gearMenu: null,
    cardToDelete: null,
    uninstalled: null,
    wizardOpen: false,
    reinstall: null,
  };
}

export const app_state = create_store<AppState>(initial_app_state());

/** Applies a change worked out from the latest state. */
export function change_app_state(patch: (state: AppState) => Partial<AppState>): void {
  app_state.update((state) => ({ ...state, ...patch(state) }));
}

function same_text(a: unknown, b: unknown): boolean {
  return typeof a === "string" && typeof b === "string" && a.trim().toLowerCase() === b.trim().toLowerCase();
}

/**
 * The record of a card: by card id; else the first whose card title equals the card's title, or
 * whose connection host equals the card's ip (trimmed, any case).
 */
export function find_card_record(list: readonly InstanceRecord[], card: InstanceCard): InstanceRecord | undefined {
  return (
    list.find((record) => record.card?.id === card.id) ??
    list.find((record) => same_text(record.card?.title, card.title) || same_text(record.connection?.host, card.ip))
  );
}

/** The record says uninstalled, or the card's status metric does (trimmed, any case). */
export function is_uninstalled(card: InstanceCard | undefined, record: InstanceRecord | undefined): boolean {
  if (record?.status === "uninstalled") return true;
  return same_text(card?.metricLabel, "STATUS") && same_text(card?.metricValue, "UNINSTALLED");
}
