/**
 * An outcome text kept apart from the language: a message key (may be empty) and the outside
 * text that follows it (a backend's answer or error, shown exactly as it came).
 */
export interface Shown {
  key: string;
  detail: string;
}

/** The lead-in in the current language, a blank, then the outside text; trimmed. */
export function shown_message(message: Shown | null | undefined, t: (key: string) => string): string {
  if (!message) return "";
  return `${message.key ? t(message.key) : ""} ${message.detail}`.trim();
}
