// Opening an instance's workspace: the instance list and the wizard's finish both do it, so it
// lives below the frame's controls, which load the wizard.

import { instance_records } from "../store";
import type { InstanceCard } from "../store/records";
import { change_app_state, find_card_record, is_uninstalled } from "./app-state";

/** Shows the instance's workspace on its Dashboard tab, or asks to reinstall an uninstalled one. */
export function open_instance(card: InstanceCard): void {
  const record = find_card_record(instance_records.get(), card);
  if (is_uninstalled(card, record)) {
    change_app_state(() => ({ uninstalled: { card, recordId: record?.id ?? null }, gearMenu: null }));
    return;
  }
  change_app_state((state) => ({
    view: "instances",
    openInstance: { ...card },
    workspaceTab: "dashboard",
    openGeneration: state.openGeneration + 1,
    gearMenu: null,
  }));
}
