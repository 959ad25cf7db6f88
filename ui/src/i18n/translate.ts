import type { UiLanguage } from "./language";

type Table = ReadonlyMap<string, string>;

// Plain maps: a text such as "constructor" must never find an inherited member.
function table(source: Record<string, string>): Table {
  return new Map(Object.entries(source));
}

// Each language's tables are parsed only when that language is first shown: a page in English
// never reads the Chinese tables.
const messages: Partial<Record<UiLanguage, Table>> = {};
const literals: Partial<Record<UiLanguage, Table>> = { "en-US": new Map() };
const loading: Partial<Record<UiLanguage, Promise<void>>> = {};

async function fetch_tables(language: UiLanguage): Promise<void> {
  if (language === "zh-CN") {
    const [found, literal] = await Promise.all([
      import("./messages/zh-CN.json"),
      import("./literal-translations.zh-CN.json"),
    ]);
    literals["zh-CN"] = table(literal.default);
    messages["zh-CN"] = table(found.default);
  } else {
    messages["en-US"] = table((await import("./messages/en-US.json")).default);
  }
}

/** Whether the message tables of `language` are loaded. */
export function ui_messages_loaded(language: UiLanguage): boolean {
  return messages[language === "zh-CN" ? "zh-CN" : "en-US"] !== undefined;
}

/** Loads the message tables of `language`; `translate` knows that language's messages after it. */
export function load_ui_messages(language: UiLanguage): Promise<void> {
  const lang: UiLanguage = language === "zh-CN" ? "zh-CN" : "en-US";
  if (messages[lang]) return Promise.resolve();
  loading[lang] ??= fetch_tables(lang).catch((error: unknown) => {
    delete loading[lang];
    throw error;
  });
  return loading[lang];
}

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
 * plain English text from elsewhere; unknown texts come back unchanged. The
 * language's tables must have been loaded (`load_ui_messages`).
 */
export function translate(text: string, language: UiLanguage): string {
  // Anything but Chinese reads as the default language.
  const lang: UiLanguage = language === "zh-CN" ? "zh-CN" : "en-US";
  const message = messages[lang]?.get(text);
  if (message) return message;
  if (lang === "en-US") return text;

  const literal = literals[lang]?.get(text);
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
