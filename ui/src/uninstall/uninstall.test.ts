import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { begin_new_generation } from "../workspace/tab-registry";
import {
  ask_uninstall,
  close_uninstall_progress,
  confirm_uninstall,
  delete_uninstalled_record,
  keep_uninstalled_record,
  reset_uninstall_state,
  uninstall_deps,
  uninstall_state,
  uninstall_target,
} from "./uninstall-state";

const LOCAL: InstanceRecord = {
  id: "rec-1",
  status: "running",
  installType: "local",
  brox: { name: "Local Node 01", description: "" },
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "STATUS", metricValue: "ONLINE", theme: "leaf" },
  connection: {},
};
const CLOUD: InstanceRecord = {
  id: "rec-2",
  status: "running",
  installType: "vps",
  card: { id: "#CV-001", title: "Cloud VPS - 01", ip: "10.0.0.9", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "globe" },
  connection: { host: "10.0.0.9", port: 22, username: "ops", authMethod: "ssh", sshPrivateKey: "KEY" },
};
const OTHER: InstanceRecord = { ...LOCAL, id: "rec-3", card: { ...LOCAL.card!, id: "#LC-002", title: "Other" } };

let answer: { resolve(value: unknown): void; reject(error: unknown): void };
let bridge: FakeBridge;
const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};
const progress = () => uninstall_state.get().progress?.progress;

function open(record: InstanceRecord) {
  instance_records.update(() => [record, OTHER]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card!, workspaceTab: "uninstall", openGeneration: 7 }));
  begin_new_generation();
  reset_uninstall_state();
}

async function start(record: InstanceRecord) {
  open(record);
  ask_uninstall();
  expect(uninstall_state.get().confirmOpen).toBe(true);
  const run = confirm_uninstall();
  await flush();
  return { run };
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge(() => new Promise((resolve, reject) => (answer = { resolve, reject })));
  install(bridge);
  uninstall_deps.paint = () => Promise.resolve();
});
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("the uninstall estimate", () => {
  it("climbs by 6 every 450 ms from 5, waits at 92 for a slow answer, then shows 100", async () => {
    const { run } = await start(LOCAL);
    const seen = [progress()];
    for (let i = 0; i < 16; i += 1) {
      vi.advanceTimersByTime(450);
      seen.push(progress());
    }
    expect(seen).toEqual([5, 11, 17, 23, 29, 35, 41, 47, 53, 59, 65, 71, 77, 83, 89, 92, 92]);
    vi.advanceTimersByTime(10_000);
    expect(progress()).toBe(92);
    answer.resolve({ message: "" });
    await run;
    expect(progress()).toBe(100);
  });

  it("an error ends it at 100 with the text, stops the timer and leaves the record as it was", async () => {
    const { run } = await start(LOCAL);
    vi.advanceTimersByTime(900);
    answer.reject("uninstall script 'uninstall_tessoran.sh' failed (exit code: 3)");
    await run;
    const failed = { key: "app.failed_to_uninstall_tessoran", detail: "uninstall script 'uninstall_tessoran.sh' failed (exit code: 3)" };
    expect(uninstall_state.get()).toMatchObject({ state: "error", message: failed, progress: { state: "error", progress: 100, message: failed } });
    expect(vi.getTimerCount()).toBe(0);
    expect(instance_records.get()[0]).toEqual(LOCAL);
    close_uninstall_progress();
    expect(uninstall_state.get()).toMatchObject({ progress: null, state: "idle", question: null });
  });
});

describe("uninstalling", () => {
  it.each([
    ["this machine", LOCAL, "uninstall_tessoran_local", {}],
    [
      "a cloud server, by the Linux script",
      CLOUD,
      "uninstall_tessoran_remote",
      { request: { host: "10.0.0.9", port: 22, username: "ops", authMethod: "ssh", sshPrivateKey: "KEY", targetOs: "linux" } },
    ],
  ])("%s", async (_name, record, command, args) => {
    const { run } = await start(record);
    expect(bridge.calls).toEqual([{ command, args }]);
    answer.resolve({ message: " removed " });
    await run;
  });

  it("marks the record uninstalled and asks whether to keep it; keeping it closes the workspace", async () => {
    const { run } = await start(LOCAL);
    expect(uninstall_state.get()).toMatchObject({ state: "running", progress: { state: "running", message: { key: "app.uninstalling_tessoran" } } });
    ask_uninstall(); // not again while it runs
    expect(uninstall_state.get().confirmOpen).toBe(false);
    close_uninstall_progress(); // nor can its progress be closed
    expect(uninstall_state.get().progress).not.toBeNull();

    answer.resolve({ message: "  " });
    await run;
    const [record] = instance_records.get();
    expect(record).toMatchObject({
      status: "uninstalled",
      card: { status: "OFFLINE", metricLabel: "STATUS", metricValue: "UNINSTALLED" },
    });
    expect(uninstall_state.get()).toMatchObject({
      state: "success",
      message: { key: "app.tessoran_uninstalled_successfully" },
      progress: { state: "success", progress: 100, message: { key: "app.uninstall_completed" } },
      question: { id: "rec-1" },
    });
    // The progress closes alone while the question stays.
    close_uninstall_progress();
    expect(uninstall_state.get()).toMatchObject({ progress: null, state: "success", question: { id: "rec-1" } });

    keep_uninstalled_record();
    expect(app_state.get()).toMatchObject({ view: "instances", openInstance: null, workspaceTab: "dashboard", openGeneration: 8 });
    expect(uninstall_state.get()).toMatchObject({ state: "idle", question: null });
    expect(instance_records.get().map((entry) => entry.id)).toEqual(["rec-1", "rec-3"]);
  });

  it("deleting the record removes it alone and closes the workspace", async () => {
    const { run } = await start(LOCAL);
    answer.resolve({ message: "Tessoran uninstalled successfully." });
    await run;
    delete_uninstalled_record();
    expect(instance_records.get().map((entry) => entry.id)).toEqual(["rec-3"]);
    expect(app_state.get()).toMatchObject({ openInstance: null, workspaceTab: "dashboard" });
  });

  it("without a record says so and calls nothing", async () => {
    open(LOCAL);
    instance_records.update(() => [OTHER]);
    ask_uninstall();
    expect(uninstall_state.get()).toMatchObject({ confirmOpen: false, state: "error", message: { key: "app.failed_to_locate_current_instance_record" } });
    uninstall_state.update((state) => ({ ...state, confirmOpen: true }));
    await confirm_uninstall();
    expect(uninstall_state.get()).toMatchObject({ confirmOpen: false, state: "error" });
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    [LOCAL, { name: "Local Node 01", type: "app.local_machine", host: "127.0.0.1" }],
    [CLOUD, { name: "Cloud VPS - 01", type: "app.remote_cloud_server", host: "10.0.0.9" }],
    [undefined, { name: "N/A", type: "app.local_machine", host: "N/A" }],
  ])("names the target of %#", (record, expected) => {
    expect(uninstall_target(record, record?.card)).toEqual(expected);
  });
});
