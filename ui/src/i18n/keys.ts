/**
 * The id form used inside message keys: lower case, every run of characters
 * other than a-z and 0-9 turned into one "_", and "_" trimmed at both ends.
 */
export function key_part(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
}

/** The "app." key of an English interface text. */
export function app_text_key(english: string): string {
  return `app.${key_part(english)}`;
}

/**
 * The key of a catalog text: "catalog.", the kind, the entry id, for nested
 * items the list name and item id of each level, then the field; ids in key
 * form. Example: ("channel_provider", "slack", [["field", "mode"], ["option",
 * "socket"]], "label") → "catalog.channel_provider.slack.field.mode.option.socket.label".
 */
export function catalog_text_key(
  kind: string,
  entryId: string,
  nested: readonly (readonly [list: string, itemId: string])[],
  field: string,
): string {
  const parts = ["catalog", kind, key_part(entryId)];
  for (const [list, itemId] of nested) parts.push(list, key_part(itemId));
  parts.push(field);
  return parts.join(".");
}
