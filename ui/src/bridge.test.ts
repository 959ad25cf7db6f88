import { afterEach, describe, expect, it } from "vitest";
import {
  BRIDGE_ABSENT_TEXT,
  BridgeUnavailableError,
  appInfo,
  error_text,
  invoke,
  listen,
  openUrl,
  revealItemInDir,
  secrets,
} from "./bridge";
import { FakeBridge, install } from "./test/fake-bridge";

afterEach(() => install(undefined));

describe("bridge", () => {
  it("rejects every call with a clear error when the page runs outside the window", async () => {
    install(undefined);
    await expect(invoke("greet", { name: "World" })).rejects.toBeInstanceOf(BridgeUnavailableError);
    await expect(appInfo()).rejects.toThrow(BRIDGE_ABSENT_TEXT);
    await expect(secrets.get("k")).rejects.toThrow(BRIDGE_ABSENT_TEXT);
    expect(() => listen("install:log", () => {})).toThrow(BRIDGE_ABSENT_TEXT);
  });

  it("passes a command's arguments on and resolves with its answer", async () => {
    const fake = new FakeBridge((command, args) => Promise.resolve({ command, args }));
    install(fake);
    await expect(invoke("list_backups", { request: { scope: "local" } })).resolves.toEqual({
      command: "list_backups",
      args: { request: { scope: "local" } },
    });
    await invoke("load_setup_snapshot");
    expect(fake.calls[1]).toEqual({ command: "load_setup_snapshot", args: {} });
  });

  it("rejects with the command's error value unchanged", async () => {
    install(new FakeBridge(() => Promise.reject("Command Greet not found")));
    const failure = await invoke("Greet").catch((error: unknown) => error);
    expect(failure).toBe("Command Greet not found");
    expect(error_text(failure)).toBe("Command Greet not found");
  });

  it("delivers event payloads until the returned stop runs, and stops only once", () => {
    const fake = new FakeBridge(() => Promise.resolve(null));
    install(fake);
    const heard: unknown[] = [];
    const stop = listen<{ line: string }>("install:log", (payload) => heard.push(payload.line));
    fake.emit("install:log", { line: "one" });
    fake.emit("install:step", { line: "other event" });
    stop();
    stop();
    fake.emit("install:log", { line: "two" });
    expect(heard).toEqual(["one"]);
    expect(fake.unlistened).toHaveLength(1);
  });

  it("reaches the shell facilities by their names", async () => {
    const store = new Map<string, string>();
    const fake = new FakeBridge(
      () => Promise.resolve(null),
      (facility, args) => {
        const key = String(args?.["key"]);
        switch (facility) {
          case "app.info":
            return Promise.resolve({ name: "Tessoran Studio", version: "1.0.1", identifier: "app.velto.tessoran-studio" });
          case "secrets.set":
            store.set(key, String(args?.["value"]));
            return Promise.resolve(null);
          case "secrets.get":
            return Promise.resolve(store.has(key) ? store.get(key) : null);
          case "secrets.delete":
            store.delete(key);
            return Promise.resolve(null);
          default:
            return Promise.resolve(undefined);
        }
      },
    );
    install(fake);
    await expect(appInfo()).resolves.toMatchObject({ version: "1.0.1" });
    await openUrl("https://example.org/a b");
    await revealItemInDir("/tmp/backup.tar.gz");
    await secrets.set("instance:1:password", "s3cret");
    await expect(secrets.get("instance:1:password")).resolves.toBe("s3cret");
    await secrets.delete("instance:1:password");
    await expect(secrets.get("instance:1:password")).resolves.toBeNull();
    expect(fake.shellCalls.slice(1, 3)).toEqual([
      { facility: "opener.open_url", args: { url: "https://example.org/a b" } },
      { facility: "opener.reveal_item_in_dir", args: { path: "/tmp/backup.tar.gz" } },
    ]);
  });

  it.each([
    ["plain text", "plain text"],
    [new Error("broken"), "broken"],
    [{ message: "from object" }, "from object"],
    [{ code: 7 }, '{"code":7}'],
    [undefined, "undefined"],
  ])("describes the failure %j as %j", (error, expected) => {
    expect(error_text(error)).toBe(expected);
  });
});
