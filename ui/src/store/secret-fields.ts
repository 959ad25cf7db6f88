import type { SettingField } from "../catalog/types";
import { is_object } from "./normalize";
import type { InstanceRecord } from "./records";

/** A name that marks a setting as secret, in any letter case. */
export const SECRET_NAME = /token|secret|password|api[_-]?key|credential|private[_-]?key|access[_-]?key|passphrase/i;

/** A catalog field is secret by its type, or by a secret name in its key or label. */
export function is_secret_field(field: Pick<SettingField, "key" | "label" | "type">): boolean {
  return field.type === "password" || SECRET_NAME.test(field.key) || SECRET_NAME.test(field.label);
}

export type SettingKind = "channel" | "tools";

/** Whether the value of `key` in a settings map of that provider is a secret. */
export type SecretSettingTest = (kind: SettingKind, providerId: string, key: string) => boolean;

/** Until the catalogs are at hand every setting value is kept as a secret: none can leak. */
export const every_setting_is_secret: SecretSettingTest = () => true;

/** One secret value and where it sits in its record. */
export type SecretEntry = [path: string[], value: string];

const SETTING_KINDS: readonly SettingKind[] = ["channel", "tools"];

function is_secret_path(path: readonly string[]): boolean {
  const [area, member, ...rest] = path;
  if (area === "connection") return rest.length === 0 && (member === "password" || member === "sshPrivateKey");
  if (area === "models") return rest.length === 0 && member === "apiKey";
  if (area !== "channel" && area !== "tools") return false;
  if (member === "settings") return rest.length === 1;
  return member === "settingsByProvider" && rest.length === 2;
}

function filled(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/** Whether any channel or tool setting of the record holds a value. */
export function has_setting_values(record: InstanceRecord): boolean {
  return record_secrets(record, every_setting_is_secret).some(([path]) => path[0] === "channel" || path[0] === "tools");
}

/** The record's secret values: connection password and key, API key, secret settings. */
export function record_secrets(record: InstanceRecord, isSecretSetting: SecretSettingTest): SecretEntry[] {
  const found: SecretEntry[] = [];
  const connection: Record<string, unknown> = is_object(record.connection) ? record.connection : {};
  for (const member of ["password", "sshPrivateKey"]) {
    if (filled(connection[member])) found.push([["connection", member], connection[member]]);
  }
  const models: Record<string, unknown> = is_object(record.models) ? record.models : {};
  if (filled(models.apiKey)) found.push([["models", "apiKey"], models.apiKey]);
  for (const kind of SETTING_KINDS) {
    const area: Record<string, unknown> = is_object(record[kind]) ? record[kind] : {};
    const provider = typeof area.provider === "string" ? area.provider : "";
    if (is_object(area.settings)) {
      for (const [key, value] of Object.entries(area.settings)) {
        if (filled(value) && isSecretSetting(kind, provider, key)) found.push([[kind, "settings", key], value]);
      }
    }
    if (is_object(area.settingsByProvider)) {
      for (const [providerId, settings] of Object.entries(area.settingsByProvider)) {
        if (!is_object(settings)) continue;
        for (const [key, value] of Object.entries(settings)) {
          if (filled(value) && isSecretSetting(kind, providerId, key)) {
            found.push([[kind, "settingsByProvider", providerId, key], value]);
          }
        }
      }
    }
  }
  return found;
}

function with_path(target: Record<string, unknown>, path: readonly string[], value: string | undefined) {
  const [head, ...rest] = path as [string, ...string[]];
  const copy: Record<string, unknown> = { ...target };
  if (rest.length === 0) {
    if (value === undefined) delete copy[head];
    else Object.defineProperty(copy, head, { value, enumerable: true, writable: true, configurable: true });
    return copy;
  }
  const inner = is_object(copy[head]) ? (copy[head] as Record<string, unknown>) : {};
  Object.defineProperty(copy, head, {
    value: with_path(inner, rest, value),
    enumerable: true,
    writable: true,
    configurable: true,
  });
  return copy;
}

/** The record as it is stored: every secret value left out. */
export function without_secrets(record: InstanceRecord, secrets: readonly SecretEntry[]): InstanceRecord {
  let stored = record as unknown as Record<string, unknown>;
  for (const [path] of secrets) stored = with_path(stored, path, undefined);
  return stored as unknown as InstanceRecord;
}

/** The record with the secret values put back where they were taken from. */
export function with_secrets(record: InstanceRecord, secrets: unknown): InstanceRecord {
  if (!Array.isArray(secrets)) return record;
  let joined = record as unknown as Record<string, unknown>;
  for (const entry of secrets) {
    if (!Array.isArray(entry) || entry.length !== 2) continue;
    const [path, value] = entry as [unknown, unknown];
    if (!Array.isArray(path) || !path.every((part) => typeof part === "string") || typeof value !== "string") continue;
    if (!is_secret_path(path)) continue;
    joined = with_path(joined, path, value);
  }
  return joined as unknown as InstanceRecord;
}

/** The text one record's secrets are kept as; empty when it has none. */
export function secrets_text(secrets: readonly SecretEntry[]): string {
  return secrets.length === 0 ? "" : JSON.stringify(secrets);
}
