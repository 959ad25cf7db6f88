import { useCallback } from "react";
import { draw_phrase, type PhrasePart } from "../common/phrase";
import { create_store, use_store } from "../common/store";
import { read_ui_language, write_ui_language, type UiLanguage } from "./language";
import { load_ui_messages, translate, ui_messages_loaded } from "./translate";

/** The interface language of this run, read from storage at start. */
export const ui_language = create_store<UiLanguage>(read_ui_language());

/**
 * Makes the stored language current before the first paint: its tables are loaded and the choice
 * is written back (a stored value that is not a language becomes "en-US").
 */
export async function start_ui_language(): Promise<void> {
  const language = ui_language.get();
  await load_ui_messages(language);
  write_ui_language(language);
}

/**
 * Switches the language once its tables are loaded (at once when they are), and stores the
 * choice.
 */
export async function set_ui_language(language: UiLanguage): Promise<void> {
  if (!ui_messages_loaded(language)) await load_ui_messages(language);
  write_ui_language(language);
  ui_language.update(() => language);
}

/** `translate` in the current language, for code outside the views. */
export function t(text: string): string {
  return translate(text, ui_language.get());
}

export interface LanguageView {
  language: UiLanguage;
  /** `translate` bound to the current language. */
  t: (text: string) => string;
}

export function useLanguage(): LanguageView {
  const language = use_store(ui_language);
  const bound = useCallback((text: string) => translate(text, language), [language]);
  return { language, t: bound };
}

/** A part drawn in the current language: interface texts translated, outside texts as they came. */
export function usePart(): (part: PhrasePart) => string {
  const { t } = useLanguage();
  return (part) => draw_phrase([part], t);
}
