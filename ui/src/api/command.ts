// The three ways a command takes its argument. Only the wrappers of this folder call these; the
// rest of the interface calls the wrappers, so a command name is spelled in one place.

import { invoke } from "../bridge";

/** A command that reads its record from the argument `request`, which must be sent. */
export function callWithRequest<T>(command: string, request: object): Promise<T> {
  return invoke<T>(command, { request });
}

/**
 * A command whose `request` may be left out. The backend reads an absent and a null request alike,
 * so null is always sent then: the argument key stays visible in every call.
 */
export function callWithOptionalRequest<T>(command: string, request: object | null | undefined): Promise<T> {
  return invoke<T>(command, { request: request ?? null });
}

/** A command that takes no argument. */
export function callWithNothing<T>(command: string): Promise<T> {
  return invoke<T>(command);
}
