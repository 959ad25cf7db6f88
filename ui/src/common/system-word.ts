export type SystemWord = "windows" | "macos" | "linux";

/**
 * The system a free-form system name stands for. "darwin" holds "win", so the Apple names are
 * tested first; anything else that is not Windows counts as Linux.
 */
export function system_word(name: string | null | undefined): SystemWord {
  const text = (name ?? "").toLowerCase();
  if (text.includes("darwin") || text.includes("mac")) return "macos";
  if (text.includes("win")) return "windows";
  return "linux";
}
