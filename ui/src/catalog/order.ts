/**
 * The entries whose ids are in `preference` first, in the preference's order,
 * then every other entry in its original order. Ids listed twice, or listed but
 * absent from the entries, change nothing.
 */
export function order_by_preference<T extends { readonly id: string }>(
  entries: readonly T[],
  preference: readonly string[],
): T[] {
  const rank = new Map<string, number>();
  preference.forEach((id, index) => {
    if (!rank.has(id)) rank.set(id, index);
  });
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      const ra = rank.get(a.entry.id) ?? preference.length;
      const rb = rank.get(b.entry.id) ?? preference.length;
      return ra !== rb ? ra - rb : a.index - b.index;
    })
    .map(({ entry }) => entry);
}

/** Freezes a catalog all the way down, so no caller can change it by accident. */
export function deep_freeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value as object)) deep_freeze(inner);
  }
  return value;
}
