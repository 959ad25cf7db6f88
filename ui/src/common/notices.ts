import { create_store } from "./store";

/** Message keys of the notices shown above the main area, each once, oldest first. */
export const notices = create_store<readonly string[]>([]);

export function add_notice(key: string): void {
  notices.update((shown) => (shown.includes(key) ? shown : [...shown, key]));
}

export function dismiss_notice(key: string): void {
  notices.update((shown) => (shown.includes(key) ? shown.filter((item) => item !== key) : shown));
}
