import { is_uninstalled } from "../app/app-state";
import type { InstanceCard, InstanceRecord } from "../store/records";

/** The message keys and texts one card shows, before translation. */
export interface CardTexts {
  uninstalled: boolean;
  online: boolean;
  /** A message key or the card's own status word (which `translate` knows as plain text). */
  statusLabel: string;
  actionLabel: string;
  host: string;
}

export function card_texts(card: InstanceCard, record: InstanceRecord | undefined): CardTexts {
  const uninstalled = is_uninstalled(card, record);
  const online = card.status === "ONLINE";
  const trimmed = (text: unknown) => (typeof text === "string" ? text.trim() : "");
  const host =
    record?.installType === "vps"
      ? trimmed(record.connection?.host) || trimmed(card.ip) || "N/A"
      : trimmed(card.ip) || "127.0.0.1";
  return {
    uninstalled,
    online,
    statusLabel: uninstalled ? "app.uninstalled" : card.status,
    actionLabel: uninstalled ? "app.reinstall" : online ? "app.connect" : "app.wake_node",
    host,
  };
}
