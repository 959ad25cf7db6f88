import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { read_ui_language, write_ui_language, type UiLanguage } from "./language";
import { translate } from "./translate";

interface LanguageState {
  language: UiLanguage;
  setLanguage: (language: UiLanguage) => void;
  /** `translate` bound to the current language. */
  t: (text: string) => string;
}

const LanguageContext = createContext<LanguageState | null>(null);

/**
 * Holds the interface language: read from storage at start, written back once
 * at start and on every change, and set on the page's root element.
 */
export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState<UiLanguage>(read_ui_language);
  // Before paint and before any child reads storage in its own effects.
  useLayoutEffect(() => write_ui_language(language), [language]);
  const t = useCallback((text: string) => translate(text, language), [language]);
  const value = useMemo(() => ({ language, setLanguage, t }), [language, t]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageState {
  const state = useContext(LanguageContext);
  if (!state) throw new Error("useLanguage needs a LanguageProvider above it");
  return state;
}
