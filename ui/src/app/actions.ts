// What the frame's controls do: every change is a function of the latest state.

import { instance_records } from "../store";
import { delete_instance_record } from "../store/operations";
import type { InstanceCard } from "../store/records";
import { app_state, change_app_state, type AppState, type CardTarget, type View } from "./app-state";

export { open_instance } from "./open-instance";

const closed_instance = (state: AppState): Partial<AppState> =>
  state.openInstance ? { openInstance: null, openGeneration: state.openGeneration + 1 } : {};

/** The top bar's "Skills" and "About"; "All Broxs" is `press_all_broxs`. */
export function show_view(view: View): void {
  change_app_state(() => ({ view, gearMenu: null }));
}

/** Back to the list, or, when the list already shows an open instance, closes it. */
export function press_all_broxs(): void {
  change_app_state((state) => (state.view === "instances" ? closed_instance(state) : { view: "instances" }));
}

export function close_instance(): void {
  change_app_state(closed_instance);
}

/** Opens the card's menu, or closes it when it is the open one; one menu at a time. */
export function toggle_gear_menu(cardId: string): void {
  change_app_state((state) => ({ gearMenu: state.gearMenu === cardId ? null : cardId }));
}

export function close_gear_menu(): void {
  if (app_state.get().gearMenu !== null) change_app_state(() => ({ gearMenu: null }));
}

export function ask_delete(card: InstanceCard): void {
  change_app_state(() => ({ gearMenu: null, cardToDelete: card }));
}

export function cancel_delete(): void {
  change_app_state(() => ({ cardToDelete: null }));
}

/**
 * Removes the card and every record with its id (their secrets go with them). Nothing is sent to
 * the backend: the runtime on the target and its backups stay.
 */
export function confirm_delete(): void {
  const card = app_state.get().cardToDelete;
  if (!card) return;
  instance_records.update((list) => delete_instance_record(list, { cardId: card.id }));
  change_app_state((state) => ({
    cardToDelete: null,
    ...(state.openInstance?.id === card.id ? closed_instance(state) : {}),
  }));
}

/** "Cancel" of the reinstall question: closes it and any open instance. */
export function cancel_reinstall_question(): void {
  change_app_state((state) => ({ uninstalled: null, ...closed_instance(state) }));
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
