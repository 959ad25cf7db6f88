// What the frame's controls do: every change is a function of the latest state.

import { instance_records } from "../store";
import { delete_instance_record } from "../store/operations";
import type { InstanceCard } from "../store/records";
import { app_state, find_card_record, is_uninstalled, type AppState, type CardTarget, type View } from "./app-state";

const change = (patch: (state: AppState) => Partial<AppState>) =>
  app_state.update((state) => ({ ...state, ...patch(state) }));

const closed_instance = (state: AppState): Partial<AppState> =>
  state.openInstance ? { openInstance: null, openGeneration: state.openGeneration + 1 } : {};

/** The top bar's "Skills" and "About"; "All Broxs" is `press_all_broxs`. */
export function show_view(view: View): void {
  change(() => ({ view, gearMenu: null }));
}

/** Back to the list, or, when the list already shows an open instance, closes it. */
export function press_all_broxs(): void {
  change((state) => (state.view === "instances" ? closed_instance(state) : { view: "instances" }));
}

/** Shows the instance's workspace on its Dashboard tab, or asks to reinstall an uninstalled one. */
export function open_instance(card: InstanceCard): void {
  const record = find_card_record(instance_records.get(), card);
  if (is_uninstalled(card, record)) {
    change(() => ({ uninstalled: { card, recordId: record?.id ?? null }, gearMenu: null }));
    return;
  }
  change((state) => ({
    view: "instances",
    openInstance: { ...card },
    workspaceTab: "dashboard",
    openGeneration: state.openGeneration + 1,
    gearMenu: null,
  }));
}

export function close_instance(): void {
  change(closed_instance);
}

/** Opens the card's menu, or closes it when it is the open one; one menu at a time. */
export function toggle_gear_menu(cardId: string): void {
  change((state) => ({ gearMenu: state.gearMenu === cardId ? null : cardId }));
}

export function close_gear_menu(): void {
  if (app_state.get().gearMenu !== null) change(() => ({ gearMenu: null }));
}

export function ask_delete(card: InstanceCard): void {
  change(() => ({ gearMenu: null, cardToDelete: card }));
}

export function cancel_delete(): void {
  change(() => ({ cardToDelete: null }));
}

/**
 * Removes the card and every record with its id (their secrets go with them). Nothing is sent to
 * the backend: the runtime on the target and its backups stay.
 */
export function confirm_delete(): void {
  const card = app_state.get().cardToDelete;
  if (!card) return;
  instance_records.update((list) => delete_instance_record(list, { cardId: card.id }));
  change((state) => ({
    cardToDelete: null,
    ...(state.openInstance?.id === card.id ? closed_instance(state) : {}),
  }));
}

/** "Cancel" of the reinstall question: closes it and any open instance. */
export function cancel_reinstall_question(): void {
  change((state) => ({ uninstalled: null, ...closed_instance(state) }));
}

// The wizard and its state load with the wizard itself, when it is first opened.
const wizard = () => import("../wizard/wizard-actions");

export function open_add_instance_wizard(): void {
  void wizard().then((actions) => actions.open_add_instance_wizard());
}

/** "Reinstall now": the wizard, aimed at the uninstalled record. */
export function reinstall_instance(target: CardTarget): void {
  void wizard().then((actions) => actions.reinstall_from_question(target));
}

export function close_add_instance_wizard(): void {
  void wizard().then((actions) => actions.close_add_instance_wizard());
}
