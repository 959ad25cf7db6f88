/** A message key in the interface language; any other text (from the backend) exactly as it came. */
export function shown_text(text: string, t: (key: string) => string): string {
  return text.startsWith("app.") ? t(text) : text;
}
