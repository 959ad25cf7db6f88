import type { NativeBridge } from "../bridge";

/** A stand-in for the window shell's bridge that records calls and can emit events. */
export class FakeBridge implements NativeBridge {
  calls: { command: string; args: Record<string, unknown> | undefined }[] = [];
  shellCalls: { facility: string; args: Record<string, unknown> | undefined }[] = [];
  unlistened: number[] = [];
  private handlers = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  private nextId = 1;

  constructor(
    private answer: (command: string, args?: Record<string, unknown>) => Promise<unknown>,
    private facilities: (facility: string, args?: Record<string, unknown>) => Promise<unknown> = () =>
      Promise.resolve(null),
  ) {}

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    return this.answer(command, args);
  }

  listen(event: string, handler: (payload: unknown) => void): number {
    const id = this.nextId++;
    this.handlers.set(id, { event, handler });
    return id;
  }

  unlisten(listenerId: number): void {
    this.unlistened.push(listenerId);
    this.handlers.delete(listenerId);
  }

  shell(facility: string, args?: Record<string, unknown>): Promise<unknown> {
    this.shellCalls.push({ facility, args });
    return this.facilities(facility, args);
  }

  emit(event: string, payload: unknown): void {
    for (const { event: name, handler } of [...this.handlers.values()]) if (name === event) handler(payload);
  }

  listenerCount(): number {
    return this.handlers.size;
  }
}

export function install(bridge: FakeBridge | undefined): void {
  if (bridge) window.__TESSORAN_BRIDGE__ = bridge;
  else delete window.__TESSORAN_BRIDGE__;
}
