import { useSyncExternalStore } from "react";

/**
 * A value that lives outside React. Every change is a function of the latest value, so changes
 * that arrive from answers in any order are all kept; readers subscribe, and views read it through
 * `use_store`.
 */
export interface Store<T> {
  get(): T;
  /** Applies `change` to the latest value; listeners hear of it only when the value changed. */
  update(change: (current: T) => T): void;
  subscribe(listener: () => void): () => void;
}

export function create_store<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    update(change) {
      const next = change(value);
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The store's value, re-read whenever it changes. */
export function use_store<T>(store: Pick<Store<T>, "get" | "subscribe">): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
