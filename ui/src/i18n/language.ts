export type UiLanguage = "en-US" | "zh-CN";

export const DEFAULT_UI_LANGUAGE: UiLanguage = "en-US";

/** Where the language choice lives in the web view's local storage. */
export const UI_LANGUAGE_STORAGE_KEY = "tessoran.uiLanguage";

/** The language select's options, in order; these labels are never translated. */
export const UI_LANGUAGE_OPTIONS: readonly { readonly value: UiLanguage; readonly label: string }[] = Object.freeze([
  Object.freeze({ value: "zh-CN", label: "简体中文" } as const),
  Object.freeze({ value: "en-US", label: "English" } as const),
]);

export function is_ui_language(value: unknown): value is UiLanguage {
  return value === "en-US" || value === "zh-CN";
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    // Storage can be refused outright (for example by privacy settings).
    return null;
  }
}

/** The stored language when it is exactly "en-US" or "zh-CN"; otherwise "en-US". */
export function read_ui_language(): UiLanguage {
  try {
    const stored = storage()?.getItem(UI_LANGUAGE_STORAGE_KEY);
    return is_ui_language(stored) ? stored : DEFAULT_UI_LANGUAGE;
  } catch {
    return DEFAULT_UI_LANGUAGE;
  }
}

/**
 * Stores the language choice and marks the page's root element with it. A
 * storage that refuses the write leaves the choice for this run only.
 */
export function write_ui_language(language: UiLanguage): void {
  try {
    storage()?.setItem(UI_LANGUAGE_STORAGE_KEY, language);
  } catch {
    // The choice still applies to this run.
  }
  if (typeof document !== "undefined") document.documentElement.lang = language;
}
