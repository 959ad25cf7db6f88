// The instance the workspace shows, as the loads of every tab see it.

import { app_state, find_card_record } from "../app/app-state";
import { instance_records } from "../store";
import { record_connection_request } from "../store/operations";
import type { InstanceRecord } from "../store/records";
import { current_generation, type OpenTarget } from "./tab-registry";

/** The open card with its record, taken now; null when no instance is open. */
export function open_target(): OpenTarget | null {
  const card = app_state.get().openInstance;
  if (!card) return null;
  return { card, record: find_card_record(instance_records.get(), card), generation: current_generation() };
}

export function is_remote(record: InstanceRecord | undefined): boolean {
  return record?.installType === "vps";
}

/** `{remote}` for a cloud-server record, nothing for this machine. */
export function remote_part(record: InstanceRecord | undefined) {
  return record && is_remote(record) ? { remote: record_connection_request(record) } : {};
}
