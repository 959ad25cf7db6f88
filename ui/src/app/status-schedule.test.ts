import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { create_store } from "../common/store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { initial_app_state, type AppState } from "./app-state";
import {
  FIRST_REFRESH_MS,
  LATER_FIRST_REFRESH_MS,
  REFRESH_PERIOD_MS,
  create_status_schedule,
  should_repoll_after_install,
  type Repoll,
} from "./status-schedule";

const LOCAL = "load_tessoran_dashboard_service_status";
const REMOTE = "load_tessoran_remote_dashboard_service_status";

function record(id: string, part: Partial<InstanceRecord> = {}): InstanceRecord {
  return {
    id,
    status: "running",
    installType: "local",
    card: { id: `#${id}`, title: id, ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "STATUS", metricValue: "ONLINE", theme: "leaf" },
    connection: { host: "127.0.0.1", sshPort: 22, port: 22 },
    ...part,
  };
}

const remote = (id: string) =>
  record(id, { installType: "vps", connection: { host: "10.0.0.9", sshPort: 2222, port: 2222, username: "u", authMethod: "password", password: "pw" } });

interface Setup {
  list?: InstanceRecord[];
  answer?: (command: string) => Promise<unknown>;
  secretsReady?: Promise<void>;
}

function setup({ list = [], answer, secretsReady = Promise.resolve() }: Setup = {}) {
  const bridge = new FakeBridge(
    answer ?? ((command) => (command === REMOTE ? Promise.reject("connection refused") : Promise.resolve({ gatewayReachable: false, serviceRunning: true }))),
  );
  install(bridge);
  const records = Object.assign(create_store<InstanceRecord[]>(list), { secretsReady });
  const app = create_store<AppState>(initial_app_state());
  const schedule = create_status_schedule(records, app);
  const queried = () => bridge.calls.filter((call) => call.command === LOCAL || call.command === REMOTE).length;
  return { bridge, records, app, schedule, queried };
}

beforeEach(() => vi.useFakeTimers({ now: 1_767_225_600_000 }));
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("refresh_instance_statuses", () => {
  it("queries every installed record at once and applies the answers together", async () => {
    const gone = record("gone", { status: "uninstalled", card: { ...record("gone").card!, status: "OFFLINE", metricValue: "UNINSTALLED" } });
    const { records, schedule, bridge } = setup({ list: [record("a"), remote("b"), gone] });
    await schedule.refresh();
    expect(bridge.calls.map((call) => call.command)).toEqual([LOCAL, REMOTE]);
    expect(bridge.calls[1]!.args).toEqual({
      request: { host: "10.0.0.9", port: 2222, username: "u", authMethod: "password", password: "pw" },
    });
    const [a, b, after] = records.get();
    expect(a).toMatchObject({ status: "running", card: { status: "ONLINE", metricValue: "ONLINE", lastStatusCheckAt: Date.now() } });
    expect(b).toMatchObject({ status: "offline", card: { status: "OFFLINE", metricValue: "OFFLINE", lastStatusCheckAt: Date.now() } });
    expect(after).toBe(gone);
    expect(schedule.last_refresh()).toBe(Date.now());
  });

  it("runs once at a time, and gives a record added meanwhile only its check time", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { records, schedule, queried } = setup({
      list: [record("a")],
      answer: () => new Promise((resolve) => (answer = resolve)),
    });
    const first = schedule.refresh();
    await vi.advanceTimersByTimeAsync(0);
    void schedule.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(queried()).toBe(1);
    records.update((list) => [...list, record("new", { status: "offline" })]);
    answer({ gatewayReachable: false, serviceRunning: false });
    await first;
    const added = records.get()[1]!;
    expect(added.status).toBe("offline");
    expect(added.card).toMatchObject({ status: "ONLINE", lastStatusCheckAt: Date.now() });
  });

  it("waits for the records' secrets before the first query", async () => {
    let ready: () => void = () => undefined;
    const { schedule, queried } = setup({ list: [remote("b")], secretsReady: new Promise((resolve) => (ready = resolve)) });
    const running = schedule.refresh();
    await vi.advanceTimersByTimeAsync(1000);
    expect(queried()).toBe(0);
    ready();
    await running;
    expect(queried()).toBe(1);
  });

  it("asks nothing without an installed record", async () => {
    const { schedule, queried } = setup({ list: [record("gone", { status: "uninstalled" })] });
    await schedule.refresh();
    expect(queried()).toBe(0);
    expect(schedule.last_refresh()).toBe(0);
  });
});

describe("the refresh schedule", () => {
  it("first runs 120 ms after it starts, then every 900 s", async () => {
    const { schedule, queried } = setup({ list: [record("a")] });
    schedule.start();
    await vi.advanceTimersByTimeAsync(FIRST_REFRESH_MS - 1);
    expect(queried()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(queried()).toBe(1);
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(queried()).toBe(2);
  });

  it("starts with the first record, and after an earlier refresh waits 1,200 ms", async () => {
    const { schedule, records, queried } = setup();
    schedule.start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(queried()).toBe(0);
    records.update(() => [record("a")]);
    await vi.advanceTimersByTimeAsync(FIRST_REFRESH_MS);
    expect(queried()).toBe(1);
    records.update((list) => [...list, record("b")]);
    await vi.advanceTimersByTimeAsync(LATER_FIRST_REFRESH_MS - 1);
    expect(queried()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(queried()).toBe(3);
  });

  it("stops while the wizard is open or another view shows, and starts again after", async () => {
    const { schedule, app, queried } = setup({ list: [record("a")] });
    schedule.start();
    app.update((state) => ({ ...state, wizardOpen: true }));
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(queried()).toBe(0);
    app.update((state) => ({ ...state, wizardOpen: false, view: "logs" }));
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(queried()).toBe(0);
    app.update((state) => ({ ...state, view: "instances" }));
    await vi.advanceTimersByTimeAsync(FIRST_REFRESH_MS);
    expect(queried()).toBe(1);
  });
});

describe("schedule_status_repolls", () => {
  it("runs five more passes, tells the open instance's views, and replaces pending ones", async () => {
    const { schedule, app, queried } = setup({ list: [record("a")] });
    const heard: Repoll[] = [];
    schedule.on_repoll((repoll) => heard.push(repoll));
    app.update((state) => ({ ...state, openInstance: record("a").card! }));
    schedule.schedule_status_repolls("#b");
    await vi.advanceTimersByTimeAsync(700);
    schedule.schedule_status_repolls("#a");
    await vi.advanceTimersByTimeAsync(16_000);
    expect(heard.map((repoll) => [repoll.index, repoll.cardId, repoll.isOpen])).toEqual([
      [0, "#b", false],
      [0, "#a", true],
      [1, "#a", true],
      [2, "#a", true],
      [3, "#a", true],
      [4, "#a", true],
    ]);
    expect(queried()).toBe(6);
  });

  it.each([
    ["local", "Windows 11 Pro", true],
    ["local", "Darwin 23.1.0", false],
    ["local", "Linux 6.1", false],
    ["vps", "Windows 11 Pro", false],
  ])("after a %s install on %j repolls: %s", (type, system, expected) => {
    expect(should_repoll_after_install(type, system)).toBe(expected);
  });
});
