// A message kept in parts, so that the interface's own texts are drawn in the language shown at
// the moment of drawing while texts from outside (backend errors, paths) stay exactly as they came.

export type PhrasePart = { readonly key: string } | { readonly text: string };
export type Phrase = readonly PhrasePart[];

export const EMPTY_PHRASE: Phrase = Object.freeze([]);

/** An interface text (a message key or an English literal), translated when drawn. */
export function key(text: string): PhrasePart {
  return { key: text };
}

/** A text from outside, shown unchanged. */
export function text(value: string): PhrasePart {
  return { text: value };
}

/** The parts joined by `separator` (a literal), empty parts' neighbours kept apart once. */
export function join_phrase(parts: readonly PhrasePart[], separator: string): Phrase {
  const out: PhrasePart[] = [];
  parts.forEach((part, index) => {
    if (index > 0) out.push(text(separator));
    out.push(part);
  });
  return out;
}

/** A fixed lead-in, a blank, and a text from outside: "Failed to ... " + cause. */
export function lead_in(lead: string, cause: string): Phrase {
  return [key(lead), text(" "), text(cause)];
}

export function draw_phrase(phrase: Phrase, translate: (text: string) => string): string {
  return phrase.map((part) => ("key" in part ? translate(part.key) : part.text)).join("");
}

export function is_empty_phrase(phrase: Phrase): boolean {
  return phrase.every((part) => ("key" in part ? part.key === "" : part.text === ""));
}
