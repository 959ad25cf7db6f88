import { DEFAULT_GATEWAY_PORT, DEFAULT_SSH_PORT, type InstanceConnection, type InstanceRecord } from "./records";

export function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function positive_number(value: unknown): number | undefined {
  if (typeof value !== "number" && typeof value !== "string") return undefined;
  if (typeof value === "string" && value.trim() === "") return undefined;
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : undefined;
}

/**
 * The record with its ports read as numbers: the SSH port from `sshPort`, else `port`, else 22
 * (and `port` equal to it); the gateway port when positive, else 18789 for a cloud server. An
 * element without a `connection` reads as one with none of these set, so it keeps its place.
 */
export function normalize_instance_record(raw: Record<string, unknown>): InstanceRecord {
  const source: Record<string, unknown> = is_object(raw.connection) ? raw.connection : {};
  const connection: InstanceConnection & Record<string, unknown> = { ...source };
  const sshPort = positive_number(source.sshPort) ?? positive_number(source.port) ?? DEFAULT_SSH_PORT;
  connection.sshPort = sshPort;
  const gatewayPort = positive_number(source.gatewayPort) ?? (raw.installType === "vps" ? DEFAULT_GATEWAY_PORT : undefined);
  if (gatewayPort === undefined) delete connection.gatewayPort;
  else connection.gatewayPort = gatewayPort;
  connection.port = sshPort;
  return { ...raw, connection } as unknown as InstanceRecord;
}

export interface StoredList {
  records: InstanceRecord[];
  /** The stored text was there but is not a JSON array. */
  unreadable: boolean;
}

/**
 * The list in a stored text: nothing stored gives an empty list; a text that is not JSON, or JSON
 * that is not an array, gives an empty list marked unreadable. Elements that are not objects
 * carry no record and are left out; every other element keeps its place.
 */
export function parse_stored_records(text: string | null | undefined): StoredList {
  if (text === null || text === undefined) return { records: [], unreadable: false };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { records: [], unreadable: true };
  }
  if (!Array.isArray(parsed)) return { records: [], unreadable: true };
  return { records: parsed.filter(is_object).map(normalize_instance_record), unreadable: false };
}
