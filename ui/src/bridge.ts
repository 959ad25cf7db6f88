// The one way the page reaches the backend. The window shell injects
// `window.__TESSORAN_BRIDGE__` before any page script runs; everything else in
// the interface goes through the wrappers below, never through the global.

/** What the window shell injects into the page. */
export interface NativeBridge {
  /** Calls a backend command; resolves with its parsed JSON answer, rejects with its error value. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Starts listening to a backend event; the handler gets the parsed JSON payload. */
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(listenerId: number): void;
  /** Shell facilities that are not backend commands (opener, app identity, protected storage). */
  shell(facility: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __TESSORAN_BRIDGE__?: NativeBridge;
  }
}

export const BRIDGE_ABSENT_TEXT =
  "The Tessoran Studio window bridge is not available. Open this page inside Tessoran Studio.";

/** Raised when the page runs outside the window shell (for example in a plain browser). */
export class BridgeUnavailableError extends Error {
  constructor() {
    super(BRIDGE_ABSENT_TEXT);
    this.name = "BridgeUnavailableError";
  }
}

function bridge(): NativeBridge {
  const found = typeof window === "undefined" ? undefined : window.__TESSORAN_BRIDGE__;
  if (!found || typeof found.invoke !== "function") {
    throw new BridgeUnavailableError();
  }
  return found;
}

/** True when the page runs inside the window shell. */
export function bridge_available(): boolean {
  try {
    bridge();
    return true;
  } catch {
    return false;
  }
}

/**
 * Calls a backend command. The answer is the command's parsed JSON answer; the
 * caller names the type it expects. A failed command rejects with its error
 * value (a text for command errors). Without the bridge the promise rejects
 * with a BridgeUnavailableError, so callers handle one failure path.
 */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke(command, args ?? {}) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Listens to a backend event until the returned function is called. Calling
 * the returned function more than once stops listening only once.
 */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const shell = bridge();
  const id = shell.listen(event, (payload) => handler(payload as T));
  let listening = true;
  return () => {
    if (listening) {
      listening = false;
      shell.unlisten(id);
    }
  };
}

function shell<T>(facility: string, args: Record<string, unknown>): Promise<T> {
  try {
    return bridge().shell(facility, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Opens an address in the system browser; the shell accepts http, https, mailto and tel. */
export function openUrl(url: string): Promise<void> {
  return shell<void>("opener.open_url", { url });
}

/** Shows a file in the system's file manager, selected in its folder. */
export function revealItemInDir(path: string): Promise<void> {
  return shell<void>("opener.reveal_item_in_dir", { path });
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
}

/** The application's name, version and identifier. */
export function appInfo(): Promise<AppInfo> {
  return shell<AppInfo>("app.info", {});
}

/** The per-user protected storage for secret values, keyed by text. */
export const secrets = {
  /** The stored value, or null when none is stored under the key. */
  get(key: string): Promise<string | null> {
    return shell<string | null>("secrets.get", { key }).then((value) =>
      typeof value === "string" ? value : null,
    );
  },
  set(key: string, value: string): Promise<void> {
    return shell<void>("secrets.set", { key, value });
  },
  delete(key: string): Promise<void> {
    return shell<void>("secrets.delete", { key });
  },
};

/**
 * The text to show for a failed call: command errors arrive as texts and are
 * shown unchanged; anything else is described as well as it can be.
 */
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    const text = JSON.stringify(error);
    if (typeof text === "string") return text;
  } catch {
    // fall through to the plain conversion
  }
  return String(error);
}
