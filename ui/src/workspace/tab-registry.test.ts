import { afterEach, describe, expect, it, vi } from "vitest";
import {
  FRESH_MS,
  begin_new_generation,
  create_serial_queue,
  current_generation,
  display_loads,
  fill_tab_modules,
  is_current_generation,
  is_fresh,
  load_mark,
  register_tab_module,
  set_load_mark,
  tab_view,
  type OpenTarget,
} from "./tab-registry";

const removals: (() => void)[] = [];
const add = (...args: Parameters<typeof register_tab_module>) => removals.push(register_tab_module(...args));
afterEach(() => removals.splice(0).forEach((remove) => remove()));

const View = () => null;

describe("tab registry", () => {
  it("keeps one load per tab and mark, the later registration winning", () => {
    const sync = vi.fn();
    const own = vi.fn();
    add({ name: "sync", loads: [{ tab: "models", mark: "configuration", delayMs: 180, run: sync }] });
    add({
      name: "models",
      loads: [
        { tab: "models", mark: "configuration", delayMs: 180, run: own },
        { tab: "models", mark: "skills", delayMs: 10, run: vi.fn() },
      ],
    });
    const loads = display_loads("models");
    expect(loads.map((load) => [load.mark, load.run])).toEqual([
      ["configuration", own],
      ["skills", expect.any(Function)],
    ]);
    expect(display_loads("channel")).toEqual([]);
  });

  it("resets every module on a new generation and fills them all, one failing module stopping none", () => {
    const calls: string[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    add({ name: "a", reset: () => calls.push("reset a"), fill: () => { throw new Error("broken"); } });
    add({ name: "b", reset: () => { throw new Error("broken"); }, fill: (t) => calls.push(`fill b ${t.generation}`) });
    set_load_mark("dashboard", 5);
    const before = current_generation();
    const generation = begin_new_generation();
    expect(generation).toBe(before + 1);
    expect(is_current_generation(before)).toBe(false);
    expect(load_mark("dashboard")).toBe(0);
    fill_tab_modules({ card: { id: "c" }, record: undefined, generation } as unknown as OpenTarget);
    expect(calls).toEqual(["reset a", `fill b ${generation}`]);
  });

  it("gives the view of the latest module drawing a tab, and forgets removed modules", () => {
    const Other = () => null;
    add({ name: "first", views: { security: { View } } });
    const remove = register_tab_module({ name: "second", views: { security: { View: Other } } });
    expect(tab_view("security")?.View).toBe(Other);
    remove();
    expect(tab_view("security")?.View).toBe(View);
  });

  it.each([
    [0, 1_000, false],
    [1_000, 1_000 + FRESH_MS - 1, true],
    [1_000, 1_000 + FRESH_MS, false],
  ])("is_fresh(%i) at %i is %s", (mark, now, fresh) => {
    expect(is_fresh(mark, now)).toBe(fresh);
  });
});

describe("serial queue", () => {
  it("runs work one after the other, also after a failure, and drops unstarted work on clear", async () => {
    const queue = create_serial_queue();
    const order: string[] = [];
    let release!: () => void;
    const first = queue.run(
      () =>
        new Promise<void>((resolve) => {
          order.push("first");
          release = resolve;
        }),
    );
    const failing = queue.run(async () => {
      order.push("failing");
      throw new Error("no");
    });
    const stale = queue.run(async () => order.push("stale"));
    await Promise.resolve();
    expect(order).toEqual(["first"]);
    queue.clear();
    const fresh = queue.run(async () => order.push("fresh"));
    await fresh;
    expect(order).toEqual(["first", "fresh"]);
    release();
    await first;
    await expect(failing).resolves.toBeUndefined();
    await expect(stale).resolves.toBeUndefined();
    expect(order).toEqual(["first", "fresh"]);

    const after = create_serial_queue();
    await expect(after.run(async () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    await expect(after.run(async () => "next")).resolves.toBe("next");
  });
});
