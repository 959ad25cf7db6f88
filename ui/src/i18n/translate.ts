import enUS from "./messages/en-US.json";
import zhCN from "./messages/zh-CN.json";
import literalZhCN from "./literal-translations.zh-CN.json";
import type { UiLanguage } from "./language";

// Plain maps: a text such as "constructor" must never find an inherited member.
function table(source: Record<string, string>): ReadonlyMap<string, string> {
  return new Map(Object.entries(source));
}

/** Message key → text, per language. */
export const UiMessages: Readonly<Record<UiLanguage, ReadonlyMap<string, string>>> = Object.freeze({
  "en-US": table(enUS),
  "zh-CN": table(zhCN),
});

/** English text that reaches the screen as plain text → its form, per language. */
export const LiteralTranslations: Readonly<Record<UiLanguage, ReadonlyMap<string, string>>> = Object.freeze({
  "en-US": new Map<string, string>(),
  "zh-CN": table(literalZhCN),
});

/**
 * The wizard's rename question, with the markers filled in after it is
 * translated (see `fill_markers`).
 */
export const LOCAL_BROX_RENAME_QUESTION =
  'A local brox named "{existing}" already exists.\n\n' +
  'Select OK to rename it to "{next}".\n' +
  "Select Cancel to keep the original name and update other settings.";

const LOCAL_NODE_PREFIX = "Local Node ";
const CLOUD_VPS_PREFIX = "Cloud VPS - ";
const CLOUD_VPS_PLACES: ReadonlyMap<string, string> = new Map([
  ["Tokyo", "东京"],
  ["NY", "纽约"],
  ["New", "新节点"],
]);
const LOGICAL_CORES = /^([0-9]+)\s+logical cores$/;

/**
 * The text to show for `text` in `language`. `text` is a message key or a
 * plain English text from elsewhere; unknown texts come back unchanged.
 */
export function translate(text: string, language: UiLanguage): string {
  // Anything but Chinese reads as the default language.
  const lang: UiLanguage = language === "zh-CN" ? "zh-CN" : "en-US";
  const message = UiMessages[lang].get(text);
  if (message) return message;
  if (lang === "en-US") return text;

  const literal = LiteralTranslations[lang].get(text);
  if (literal) return literal;

  if (text.startsWith(LOCAL_NODE_PREFIX)) {
    return `本地节点 ${text.slice(LOCAL_NODE_PREFIX.length)}`;
  }
  if (text.startsWith(CLOUD_VPS_PREFIX)) {
    const rest = text.slice(CLOUD_VPS_PREFIX.length);
    return `云端 VPS - ${CLOUD_VPS_PLACES.get(rest) ?? rest}`;
  }
  if (text === "Unknown") return "未知";
  const cores = LOGICAL_CORES.exec(text);
  if (cores) return `${cores[1]} 逻辑核心`;
  return text;
}

export interface MarkerValues {
  /** The cloud server's host: trimmed, "N/A" when empty. */
  ip?: string;
  /** The existing instance card's title, as it is. */
  existing?: string;
  /** The new name, trimmed. */
  next?: string;
}

/**
 * Puts values into an already translated text: the first "{ip}", "{existing}"
 * and "{next}" each take their value; markers without a value stay. Values are
 * inserted literally (a "$" in a name is just a "$").
 */
export function fill_markers(text: string, values: MarkerValues): string {
  const filled: Record<string, string | undefined> = {
    ip: values.ip === undefined ? undefined : values.ip.trim() || "N/A",
    existing: values.existing,
    next: values.next === undefined ? undefined : values.next.trim(),
  };
  // One pass over the translated text, so a value that itself holds a marker
  // is never filled in again.
  const used = new Set<string>();
  return text.replace(/\{(ip|existing|next)\}/g, (marker, name: string) => {
    const value = filled[name];
    if (value === undefined || used.has(name)) return marker;
    used.add(name);
    return value;
  });
}
