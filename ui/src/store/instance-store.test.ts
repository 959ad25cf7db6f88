import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, install } from "../test/fake-bridge";
import { catalog_secret_setting } from "./catalog-secret-fields";
import { create_instance_store, flush_on_page_hide, secret_entry_key, type StoreNotice } from "./instance-store";
import { INSTANCE_RECORDS_STORAGE_KEY as KEY, UNREADABLE_RECORDS_STORAGE_KEY, type InstanceRecord } from "./records";

/** A protected storage kept in a map; `broken` makes every call fail as without a keyring. */
function keyring(broken = false) {
  const kept = new Map<string, string>();
  const bridge = new FakeBridge(
    () => Promise.reject("no commands here"),
    (facility, args) => {
      if (broken) return Promise.reject("protected storage could not read the value: no Secret Service");
      const key = String(args?.key);
      if (facility === "secrets.get") return Promise.resolve(kept.get(key) ?? null);
      if (facility === "secrets.set") kept.set(key, String(args?.value));
      if (facility === "secrets.delete") kept.delete(key);
      return Promise.resolve(null);
    },
  );
  install(bridge);
  return { kept, bridge };
}

function open_store(notices: StoreNotice[] = []) {
  return create_instance_store({
    notify: (notice) => notices.push(notice),
    secret_setting_test: () => Promise.resolve(catalog_secret_setting),
  });
}

const remote = (extra: Partial<InstanceRecord> = {}): InstanceRecord => ({
  id: "r1",
  installType: "vps",
  card: { id: "#CV-001", title: "Cloud", ip: "h", location: "", status: "OFFLINE", metricLabel: "STATUS", metricValue: "OFFLINE", theme: "globe" },
  connection: { host: "h", sshPort: 22, port: 22, gatewayPort: 18789, authMethod: "password", username: "u", password: "pw-1" },
  ...extra,
});

const stored = () => window.localStorage.getItem(KEY);
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("saving", () => {
  it("writes a burst of changes once, the last list, 120 ms after the last change", async () => {
    keyring();
    const writes: string[] = [];
    const counting = {
      getItem: (key: string) => window.localStorage.getItem(key),
      setItem: (key: string, value: string) => {
        if (key === KEY) writes.push(value);
      },
    } as Storage;
    const store = create_instance_store({
      storage: () => counting,
      secret_setting_test: () => Promise.resolve(catalog_secret_setting),
    });
    store.load();
    await store.secretsReady;
    store.update(() => [remote({ id: "a" })]);
    await vi.advanceTimersByTimeAsync(50);
    store.update(() => [remote({ id: "b" })]);
    await vi.advanceTimersByTimeAsync(50);
    store.update(() => [remote({ id: "c" })]);
    await vi.advanceTimersByTimeAsync(119);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(writes.map((text) => JSON.parse(text).map((r: InstanceRecord) => r.id))).toEqual([["c"]]);
  });

  it("changes nothing and writes nothing when a change gives the same list", async () => {
    keyring();
    const store = open_store();
    store.load();
    const heard = vi.fn();
    store.subscribe(heard);
    store.update((list) => list);
    await vi.advanceTimersByTimeAsync(2000);
    expect(heard).not.toHaveBeenCalled();
    expect(stored()).toBeNull();
  });

  it.each([
    ["the page is hidden", () => window.dispatchEvent(new Event("pagehide"))],
    [
      "the page becomes invisible",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("writes a pending list at once when %s", async (_, hide) => {
    keyring();
    const store = open_store();
    store.load();
    const stop = flush_on_page_hide(store);
    store.update(() => [remote({ id: "now" })]);
    hide();
    expect(JSON.parse(stored()!)[0].id).toBe("now");
    stop();
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
  });

  it("keeps a list that does not read under its own key, with a notice, before writing anew", async () => {
    keyring();
    window.localStorage.setItem(KEY, "[{broken");
    const notices: StoreNotice[] = [];
    const store = open_store(notices);
    expect(store.load()).toEqual([]);
    expect(window.localStorage.getItem(UNREADABLE_RECORDS_STORAGE_KEY)).toBe("[{broken");
    expect(notices).toEqual(["unreadable_kept"]);
    store.update(() => [remote()]);
    await vi.advanceTimersByTimeAsync(200);
    expect(JSON.parse(stored()!)[0].id).toBe("r1");
    expect(window.localStorage.getItem(UNREADABLE_RECORDS_STORAGE_KEY)).toBe("[{broken");
  });
});

describe("secrets", () => {
  it("moves clear-text secrets of an earlier list into protected storage and out of the stored text", async () => {
    const { kept } = keyring();
    const record = remote({
      models: { provider: "openai", apiKey: "sk-live" },
      channel: {
        provider: "tlon",
        settings: { ship: "~zod", code: "tlon-code" },
        settingsByProvider: { tlon: { ship: "~zod", code: "tlon-code" }, custom: { region: "eu", myToken: "t-9" } },
      },
    });
    window.localStorage.setItem(KEY, JSON.stringify([record]));
    const store = open_store();
    expect(store.load()[0]!.connection.password).toBe("pw-1");
    await store.secretsReady;
    await vi.advanceTimersByTimeAsync(200);
    const text = stored()!;
    for (const secret of ["pw-1", "sk-live", "tlon-code", "t-9"]) expect(text).not.toContain(secret);
    const saved = JSON.parse(text)[0];
    expect(saved.channel.settings).toEqual({ ship: "~zod" });
    expect(saved.channel.settingsByProvider.custom).toEqual({ region: "eu" });
    const entry = kept.get(secret_entry_key("r1"))!;
    for (const secret of ["pw-1", "sk-live", "tlon-code", "t-9"]) expect(entry).toContain(secret);
    expect(store.get()[0]!.connection.password).toBe("pw-1");

    // The next run reads them back from protected storage.
    const next = open_store();
    expect(next.load()[0]!.connection.password).toBeUndefined();
    await next.secretsReady;
    const [back] = next.get();
    expect(back!.connection.password).toBe("pw-1");
    expect(back!.models?.apiKey).toBe("sk-live");
    expect(back!.channel?.settingsByProvider?.tlon).toEqual({ ship: "~zod", code: "tlon-code" });
  });

  it("writes changed secrets at once and deletes a deleted record's entry", async () => {
    const { kept } = keyring();
    const store = open_store();
    store.load();
    await store.secretsReady;
    store.update(() => [remote()]);
    await settle();
    expect(kept.get(secret_entry_key("r1"))).toContain("pw-1");
    store.update((list) => list.map((r) => ({ ...r, connection: { ...r.connection, password: "pw-2" } })));
    await settle();
    expect(kept.get(secret_entry_key("r1"))).toContain("pw-2");
    store.update(() => []);
    await settle();
    expect(kept.has(secret_entry_key("r1"))).toBe(false);
  });

  it("without protected storage keeps secrets in memory for this run only, with a notice", async () => {
    keyring(true);
    window.localStorage.setItem(KEY, JSON.stringify([remote()]));
    const notices: StoreNotice[] = [];
    const store = open_store(notices);
    store.load();
    await store.secretsReady;
    await vi.advanceTimersByTimeAsync(200);
    expect(notices).toEqual(["secrets_in_memory"]);
    expect(store.get()[0]!.connection.password).toBe("pw-1");
    expect(stored()).not.toContain("pw-1");
  });
});
