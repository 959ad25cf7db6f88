import { secrets as protected_storage } from "../bridge";
import type { Store } from "../common/store";
import { parse_stored_records } from "./normalize";
import { INSTANCE_RECORDS_STORAGE_KEY, UNREADABLE_RECORDS_STORAGE_KEY, type InstanceRecord } from "./records";
import {
  every_setting_is_secret,
  has_setting_values,
  record_secrets,
  secrets_text,
  with_secrets,
  without_secrets,
  type SecretSettingTest,
} from "./secret-fields";

/** What the store tells the user about, once each. */
export type StoreNotice =
  /** The stored list did not read; its text was kept under the ".unreadable" key. */
  | "unreadable_kept"
  /** The stored list did not read and could not be kept: nothing is written in this run. */
  | "unreadable_not_kept"
  /** Protected storage is missing: secrets live in memory for this run only. */
  | "secrets_in_memory";

/** The protected-storage entry that holds one record's secret values. */
export function secret_entry_key(recordId: string): string {
  return `tessoran.instanceSecrets.${recordId}`;
}

export const SAVE_DELAY_MS = 120;
export const SAVE_IDLE_TIMEOUT_MS = 1500;

export interface InstanceStoreOptions {
  storage?: () => Storage | null;
  notify?: (notice: StoreNotice) => void;
  /** Which setting values are secret; loaded when first needed (the catalogs come with it). */
  secret_setting_test?: () => Promise<SecretSettingTest>;
}

const catalog_secret_setting_test = () =>
  import("./catalog-secret-fields").then((module) => module.catalog_secret_setting);

export interface InstanceStore extends Store<InstanceRecord[]> {
  /** Reads the stored list (once, at start) and starts reading its secrets. */
  load(): InstanceRecord[];
  /** Settles when the records hold their secrets from protected storage (or it proved missing). */
  readonly secretsReady: Promise<void>;
  /** Writes a pending list at once (the page is being hidden or closed). */
  flush(): void;
  /** Whether protected storage has worked so far. */
  protected_storage_available(): boolean;
}

function default_storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

type IdleHandle = { cancel: () => void };

function when_idle(run: () => void): IdleHandle {
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(run, { timeout: SAVE_IDLE_TIMEOUT_MS });
    return { cancel: () => window.cancelIdleCallback(id) };
  }
  // The web view of the window has no idle callbacks.
  const id = setTimeout(run, 0);
  return { cancel: () => clearTimeout(id) };
}

/**
 * The instance list and its storage: the list in local storage without secret values, each
 * record's secrets in protected storage under its id, written as soon as they change. Saves are
 * debounced; a pending save is written at once when the page is hidden.
 */
export function create_instance_store(options: InstanceStoreOptions = {}): InstanceStore {
  const storage = options.storage ?? default_storage;
  const notify = options.notify ?? (() => undefined);
  const listeners = new Set<() => void>();
  let value: InstanceRecord[] = [];
  let pending: InstanceRecord[] | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let idle: IdleHandle | null = null;
  let writesBlocked = false;
  let saveGeneration = 0;
  // Until the catalogs are loaded a write keeps every setting value out of the stored text; once
  // they are, such a write is redone with the real rule.
  let secretTest: SecretSettingTest = every_setting_is_secret;
  let wroteWithoutCatalog = false;
  let testLoading: Promise<void> | null = null;
  const ensure_secret_test = (): Promise<void> =>
    (testLoading ??= (options.secret_setting_test ?? catalog_secret_setting_test)().then(
      (test) => {
        secretTest = test;
        void sync_secrets(value);
        if (wroteWithoutCatalog) {
          wroteWithoutCatalog = false;
          save(value);
        }
      },
      () => undefined,
    ));

  // Protected storage: what each record id holds there, and one queue of writes per id so that
  // an older write never lands after a newer one.
  let protectedAvailable = true;
  let secretsLoaded = false;
  const kept = new Map<string, string>();
  const queues = new Map<string, Promise<void>>();
  let resolveReady: () => void = () => undefined;
  const secretsReady = new Promise<void>((resolve) => {
    resolveReady = resolve;
  });

  const publish = (next: InstanceRecord[]) => {
    value = next;
    for (const listener of [...listeners]) listener();
  };

  const memory_only = () => {
    if (!protectedAvailable) return;
    protectedAvailable = false;
    notify("secrets_in_memory");
  };

  const enqueue = (id: string, text: string): Promise<void> => {
    const next = (queues.get(id) ?? Promise.resolve()).then(async () => {
      if (!protectedAvailable) return;
      try {
        if (text) await protected_storage.set(secret_entry_key(id), text);
        else await protected_storage.delete(secret_entry_key(id));
      } catch {
        memory_only();
      }
    });
    queues.set(id, next);
    return next;
  };

  const sync_secrets = (list: readonly InstanceRecord[]): Promise<unknown> => {
    if (!secretsLoaded) return Promise.resolve();
    const writes: Promise<void>[] = [];
    const present = new Set<string>();
    for (const record of list) {
      if (typeof record.id !== "string" || record.id === "" || present.has(record.id)) continue;
      present.add(record.id);
      const text = secrets_text(record_secrets(record, secretTest));
      if ((kept.get(record.id) ?? "") !== text) {
        kept.set(record.id, text);
        writes.push(enqueue(record.id, text));
      }
    }
    for (const [id, text] of [...kept]) {
      if (present.has(id)) continue;
      kept.delete(id);
      if (text) writes.push(enqueue(id, ""));
    }
    return Promise.all(writes);
  };

  const cancel_timers = () => {
    saveGeneration += 1;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    idle?.cancel();
    idle = null;
  };

  const write_now = () => {
    cancel_timers();
    const list = pending;
    pending = null;
    const target = storage();
    if (!list || !target || writesBlocked) return;
    if (secretTest === every_setting_is_secret) wroteWithoutCatalog = true;
    const stored = list.map((record) => without_secrets(record, record_secrets(record, secretTest)));
    try {
      target.setItem(INSTANCE_RECORDS_STORAGE_KEY, JSON.stringify(stored));
    } catch {
      // A full or refused storage is not reported; the list in memory stays as it is.
    }
  };

  const save = (list: InstanceRecord[]) => {
    if (!storage()) return;
    pending = list;
    cancel_timers();
    const generation = saveGeneration;
    timer = setTimeout(() => {
      timer = null;
      void ensure_secret_test().then(() => {
        if (generation === saveGeneration && pending) idle = when_idle(write_now);
      });
    }, SAVE_DELAY_MS);
  };

  const read_secrets = async (stored: readonly InstanceRecord[]) => {
    // Only settings need the catalogs to tell a secret; a list without any loads none.
    if (stored.some(has_setting_values)) await ensure_secret_test();
    const clearTextFound = stored.some((record) => record_secrets(record, secretTest).length > 0);
    const ids = [...new Set(stored.map((record) => record.id).filter((id) => typeof id === "string" && id !== ""))];
    const read = await Promise.all(
      ids.map((id) =>
        protected_storage.get(secret_entry_key(id)).then(
          (text) => ({ id, text, ok: true }),
          () => ({ id, text: null, ok: false }),
        ),
      ),
    );
    const found = new Map<string, unknown>();
    for (const { id, text, ok } of read) {
      if (!ok) {
        memory_only();
        continue;
      }
      kept.set(id, text ?? "");
      if (!text) continue;
      try {
        found.set(id, JSON.parse(text));
      } catch {
        // An entry that does not read gives nothing back; the next change writes it anew.
      }
    }
    if (found.size > 0) {
      publish(value.map((record) => (found.has(record.id) ? with_secrets(record, found.get(record.id)) : record)));
    }
    secretsLoaded = true;
    await sync_secrets(value);
    // A list written before secrets were kept apart loses its clear-text values now.
    if (clearTextFound) save(value);
  };

  return {
    get: () => value,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update(change) {
      const next = change(value);
      if (next === value) return;
      publish(next);
      save(next);
      void sync_secrets(next);
    },
    load() {
      let text: string | null = null;
      try {
        text = storage()?.getItem(INSTANCE_RECORDS_STORAGE_KEY) ?? null;
      } catch {
        text = null;
      }
      const { records, unreadable } = parse_stored_records(text);
      if (unreadable && text !== null) {
        try {
          storage()?.setItem(UNREADABLE_RECORDS_STORAGE_KEY, text);
          notify("unreadable_kept");
        } catch {
          writesBlocked = true;
          notify("unreadable_not_kept");
        }
      }
      publish(records);
      void read_secrets(records).finally(resolveReady);
      return records;
    },
    secretsReady,
    flush: write_now,
    protected_storage_available: () => protectedAvailable,
  };
}

/** Writes a pending save at once when the page is hidden or goes away. */
export function flush_on_page_hide(store: Pick<InstanceStore, "flush">): () => void {
  const onHide = () => store.flush();
  const onVisibility = () => {
    if (document.visibilityState === "hidden") store.flush();
  };
  window.addEventListener("pagehide", onHide);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    window.removeEventListener("pagehide", onHide);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
