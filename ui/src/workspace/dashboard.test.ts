import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { close_instance, open_add_instance_wizard, open_instance } from "../app/actions";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import "./config-sync";
import "./dashboard-module";
import {
  DASHBOARD_FAILED_KEY,
  TIMED_OUT_KEY,
  add_failure,
  channel_label,
  dashboard_state,
  failure_display,
  refresh_dashboard,
} from "./dashboard-state";
import { alert_count_text, alerts_shown } from "./dashboard-display";
import { load_mark } from "./tab-registry";
import { select_tab, set_shown_tab, start_workspace_controller, type WorkspaceController } from "./workspace-controller";

const card = (id: string): InstanceCard => ({
  id,
  title: `Node ${id}`,
  ip: "127.0.0.1",
  location: "",
  status: "ONLINE",
  metricLabel: "STATUS",
  metricValue: "ONLINE",
  theme: "leaf",
});
const rec = (id: string, part: Partial<InstanceRecord> = {}): InstanceRecord => ({
  id,
  status: "running",
  installType: "local",
  card: card(id),
  connection: {},
  ...part,
});

const STATUS = {
  serviceStatus: "running",
  serviceRunning: true,
  gatewayReachable: true,
  runtimeVersion: " 1.2.0 ",
  latestRuntimeVersion: "1.3.0",
  updateAvailable: true,
  latencyMs: 12,
  lastUpdatedMs: 1,
  sourceError: null,
};
const SNAPSHOT = {
  configExists: true,
  modelProviderId: "openai",
  modelIdsByProvider: { openai: ["gpt-x"] },
  modelSelectedIds: [],
  channelProviderId: "my_own-chat",
};

type Handler = (args?: Record<string, unknown>) => Promise<unknown>;
let handlers: Record<string, Handler>;
let bridge: FakeBridge;
let controller: WorkspaceController;

const calls = (command: string) => bridge.calls.filter((call) => call.command === command).length;
const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
  handlers = {
    load_tessoran_dashboard_service_status: async () => STATUS,
    load_tessoran_local_setup_snapshot: async () => SNAPSHOT,
    load_tessoran_dashboard_token_stats: async () => ({ tokensToday: 5, tokensYesterday: 0, tokensTotal: 1234, lastUpdatedMs: 2, sourceError: null }),
    load_tessoran_dashboard_security_alerts: async () => ({
      alerts: [{ id: "a1", title: "Open port", detail: "d", tone: "danger" }],
      lastUpdatedMs: 3,
      sourceError: null,
    }),
    load_tessoran_skills_status: async () => ({
      statuses: [
        { id: "s1", name: "One", installed: true, eligible: true, disabled: false },
        { id: "s2", name: "Two", installed: true, eligible: false, disabled: true },
        { id: "s3", name: "Three", installed: false, eligible: true, disabled: false },
      ],
    }),
    load_tessoran_system_health: async () => ({ cpuUsage: 140, ramUsage: -3, diskUsage: 42.5, sourceError: null }),
    load_tessoran_local_provider_status: async () => ({ modelProviderStatus: {}, channelProviderStatus: {}, toolProviderStatus: {} }),
  };
  bridge = new FakeBridge((command, args) => (handlers[command] ?? (() => Promise.reject(`unexpected ${command}`)))(args));
  install(bridge);
  app_state.update(() => initial_app_state());
  instance_records.update(() => [rec("a"), rec("b")]);
  controller = start_workspace_controller();
});

afterEach(() => {
  controller.stop();
  close_instance();
  install(undefined);
  vi.useRealTimers();
});

async function show(tab: Parameters<typeof select_tab>[0]) {
  select_tab(tab);
  set_shown_tab(tab);
  await flush();
}

describe("loads on display", () => {
  it("loads the dashboard after 420 ms and health after 520 ms, once while fresh, again after 300 s", async () => {
    open_instance(card("a"));
    await show("dashboard");
    await vi.advanceTimersByTimeAsync(419);
    expect(calls("load_tessoran_dashboard_service_status")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("load_tessoran_dashboard_service_status")).toBe(1);
    expect(calls("load_tessoran_system_health")).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls("load_tessoran_system_health")).toBe(1);
    const view = dashboard_state.get();
    expect(view.data).toMatchObject({
      runtimeVersion: "1.2.0",
      activeModel: "gpt-x",
      activeChannel: "My Own Chat",
      tokensTotal: 1234,
      skillsInstalledCount: 2,
      skillsTotalCount: 2,
      installedSkillsLoaded: true,
    });
    expect(view.data.alerts[0]!.autoFixSupported).toBe(false);
    expect(view.data.installedSkills.map((skill) => skill.permissions[0])).toEqual(["READY", "DISABLED"]);
    expect(view.health).toMatchObject({ cpuUsage: 100, ramUsage: 0, diskUsage: 42.5 });
    expect(load_mark("dashboard")).toBeGreaterThan(0);

    await show("security");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(calls("load_tessoran_dashboard_service_status")).toBe(1);

    await vi.advanceTimersByTimeAsync(301_000);
    await show("dashboard");
    await vi.advanceTimersByTimeAsync(600);
    expect(calls("load_tessoran_dashboard_service_status")).toBe(2);
    expect(calls("load_tessoran_system_health")).toBe(2);
  });

  it.each([
    ["another tab", () => show("models")],
    [
      "the wizard",
      async () => {
        // The wizard is its own chunk: once it is loaded, opening it is a matter of promise turns.
        await import("../wizard/wizard-actions");
        open_add_instance_wizard();
      },
    ],
    ["another instance", async () => open_instance(card("b"))],
  ])("cancels the pending load when %s shows first", async (_, change) => {
    open_instance(card("a"));
    await show("dashboard");
    await vi.advanceTimersByTimeAsync(300);
    await change();
    handlers.load_tessoran_local_setup_snapshot = () => new Promise(() => {});
    await vi.advanceTimersByTimeAsync(300);
    // The first timer would have fired at 420 ms; another instance starts its own 420 ms anew.
    expect(calls("load_tessoran_dashboard_service_status")).toBe(0);
    expect(calls("load_tessoran_system_health")).toBe(0);
  });

  it("drops the answer of an earlier instance whole; the new one refreshes on its own", async () => {
    const first = deferred<unknown>();
    handlers.load_tessoran_dashboard_service_status = () => first.promise;
    open_instance(card("a"));
    await show("dashboard");
    await vi.advanceTimersByTimeAsync(420);
    expect(dashboard_state.get().busy).toBe(true);

    close_instance();
    handlers.load_tessoran_dashboard_service_status = async () => ({ ...STATUS, runtimeVersion: "9.9.9" });
    open_instance(card("b"));
    await show("dashboard");
    expect(dashboard_state.get().busy).toBe(false);
    first.resolve({ ...STATUS, runtimeVersion: "1.0.0-old" });
    await flush();
    expect(dashboard_state.get().data.runtimeVersion).toBe("N/A");
    expect(calls("load_tessoran_local_setup_snapshot")).toBe(0);

    await vi.advanceTimersByTimeAsync(420);
    expect(dashboard_state.get().data.runtimeVersion).toBe("9.9.9");
  });
});

describe("refresh_dashboard", () => {
  beforeEach(() => open_instance(card("a")));

  it("stops at a failed service status with the whole text and no mark; a time-out after 25 s alike", async () => {
    const long = "x".repeat(300);
    handlers.load_tessoran_dashboard_service_status = () => Promise.reject(long);
    await refresh_dashboard({ silent: false });
    expect(dashboard_state.get()).toMatchObject({ status: "error", message: { key: DASHBOARD_FAILED_KEY, detail: long } });
    expect(calls("load_tessoran_local_setup_snapshot") + calls("load_tessoran_dashboard_token_stats")).toBe(0);

    handlers.load_tessoran_dashboard_service_status = () => new Promise(() => {});
    const running = refresh_dashboard({ silent: false });
    await vi.advanceTimersByTimeAsync(25_000);
    await running;
    const view = dashboard_state.get();
    expect(view.message).toEqual({ key: DASHBOARD_FAILED_KEY, detail: TIMED_OUT_KEY });
    expect([view.data.tokenStatsLoaded, view.data.securityAlertsLoaded, view.data.installedSkillsLoaded]).toEqual([false, false, false]);
    expect(load_mark("dashboard")).toBe(0);
  });

  it("collects source failures, shows the first one, and still ends each failed part's loading", async () => {
    handlers.load_tessoran_dashboard_service_status = async () => ({ ...STATUS, sourceError: "gateway down | cli slow" });
    handlers.load_tessoran_local_setup_snapshot = async () => ({ configExists: false });
    handlers.load_tessoran_dashboard_token_stats = () => Promise.reject("gateway down");
    handlers.load_tessoran_skills_status = () => new Promise(() => {});
    const running = refresh_dashboard();
    await vi.advanceTimersByTimeAsync(45_000);
    await running;
    const view = dashboard_state.get();
    expect(view.message).toEqual({ key: DASHBOARD_FAILED_KEY, detail: "gateway down" });
    expect(view.data).toMatchObject({ activeModel: "N/A", activeChannel: "N/A", tokenStatsLoaded: true, installedSkillsLoaded: true, tokensTotal: null });
    expect(load_mark("dashboard")).toBeGreaterThan(0);
  });

  it("skips a refresh asked for while one runs", async () => {
    const pending = deferred<unknown>();
    handlers.load_tessoran_dashboard_service_status = () => pending.promise;
    void refresh_dashboard();
    await refresh_dashboard();
    expect(calls("load_tessoran_dashboard_service_status")).toBe(1);
  });
});

describe("alerts that a load could not read", () => {
  beforeEach(() => open_instance(card("a")));

  const ALERT = { id: "a1", title: "Open port", detail: "d", tone: "danger" };
  const shown = () => {
    const view = dashboard_state.get();
    return { shown: alerts_shown(view), count: alert_count_text(view, "en-US", "ACTIVE"), alerts: view.data.alerts.length };
  };

  it.each<[string, () => void, ReturnType<typeof shown>]>([
    ["the service status fails", () => (handlers.load_tessoran_dashboard_service_status = () => Promise.reject("boom")), { shown: "unread", count: "--", alerts: 0 }],
    ["the alerts call fails", () => (handlers.load_tessoran_dashboard_security_alerts = () => Promise.reject("boom")), { shown: "unread", count: "--", alerts: 0 }],
    [
      "the alerts come back empty beside a failure",
      () => (handlers.load_tessoran_dashboard_security_alerts = async () => ({ alerts: [], lastUpdatedMs: 3, sourceError: "status exploded" })),
      { shown: "unread", count: "--", alerts: 0 },
    ],
    [
      "the alerts come back beside a failure",
      () => (handlers.load_tessoran_dashboard_security_alerts = async () => ({ alerts: [ALERT], lastUpdatedMs: 3, sourceError: "exited with 1" })),
      { shown: "list", count: "1 ACTIVE", alerts: 1 },
    ],
    [
      "the alerts come back empty without a failure",
      () => (handlers.load_tessoran_dashboard_security_alerts = async () => ({ alerts: [], lastUpdatedMs: 3, sourceError: " " })),
      { shown: "none", count: "0 ACTIVE", alerts: 0 },
    ],
  ])("after a good load, when %s", async (_, change, after) => {
    await refresh_dashboard();
    expect(shown()).toEqual({ shown: "list", count: "1 ACTIVE", alerts: 1 });
    change();
    await refresh_dashboard();
    expect(shown()).toEqual(after);
  });

  it("shows a first load that failed at the gate as unread, scans while the next runs, and lists what it reads", async () => {
    handlers.load_tessoran_dashboard_service_status = () => Promise.reject("boom");
    await refresh_dashboard({ silent: false });
    expect(dashboard_state.get().data).toMatchObject({ securityAlertsLoaded: false, securityAlertsUnread: true });
    expect(shown()).toEqual({ shown: "unread", count: "--", alerts: 0 });

    const status = deferred<unknown>();
    handlers.load_tessoran_dashboard_service_status = () => status.promise;
    const running = refresh_dashboard();
    await flush();
    expect(shown()).toEqual({ shown: "loading", count: "--", alerts: 0 });
    status.resolve(STATUS);
    await running;
    expect(shown()).toEqual({ shown: "list", count: "1 ACTIVE", alerts: 1 });
    expect(dashboard_state.get().data.securityAlertsUnread).toBe(false);
  });
});

describe("failure texts", () => {
  it.each([
    ["", " a ", "a"],
    ["a", "", "a"],
    ["a", "a", "a"],
    ["a | b", "b", "a | b"],
    ["a", "b", "a | b"],
  ])("add_failure(%j, %j) is %j", (collected, text, result) => {
    expect(add_failure(collected, text)).toBe(result);
  });

  it("shows the first failure cut to 220 characters", () => {
    expect(failure_display(" one | two")).toBe("one");
    expect(failure_display("y".repeat(300))).toBe(`${"y".repeat(220)}...`);
    expect(failure_display("y".repeat(220))).toBe("y".repeat(220));
  });

  it.each([
    ["", "N/A"],
    ["none", "N/A"],
    ["telegram", "catalog.channel_provider.telegram.label"],
    ["my_own-chat", "My Own Chat"],
  ])("channel_label(%j) is %j", (id, label) => {
    expect(channel_label(id)).toBe(label);
  });
});
