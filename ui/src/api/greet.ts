import { invoke } from "../bridge";

/** The backend's greeting for `name`, as plain text. */
export function greet(name: string): Promise<string> {
  return invoke<string>("greet", { name });
}
