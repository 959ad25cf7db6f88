import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MossketSkillSearchResult } from "../api";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import {
  HUB_INSTALL_TIMEOUT_MS,
  choose_hub_target,
  follow_hub_target,
  hub_install_skill,
  hub_search,
  hub_state,
} from "./hub-state";

const rec = (id: string, part: Partial<InstanceRecord> = {}): InstanceRecord => ({
  id,
  status: "running",
  installType: "local",
  card: { id: `#${id}`, title: id, ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "STATUS", metricValue: "ONLINE", theme: "leaf" },
  connection: { host: "127.0.0.1" },
  ...part,
});

const hit = (slug: string, installed = false): MossketSkillSearchResult => ({
  slug,
  displayName: slug,
  summary: "",
  version: null,
  updatedAtMs: null,
  installed,
});

function reset(list: InstanceRecord[], answer: (command: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const bridge = new FakeBridge(answer);
  install(bridge);
  instance_records.update(() => list);
  app_state.update(() => initial_app_state());
  hub_state.update(() => ({ target: "", query: "", results: [], searchState: "idle", message: null, installingSlug: null }));
  return bridge;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("choose_hub_target", () => {
  const [a, b] = [rec("a"), rec("b")];
  it.each([
    ["no instance: none", [], "a", "a", ""],
    ["a target still available stays", [a, b], "b", "a", "b"],
    ["else the open instance", [a, b], "gone", "b", "b"],
    ["else the first", [a, b], "", null, "a"],
    ["an open instance not available is passed over", [a], "", "b", "a"],
  ])("%s", (_, available, target, open, expected) => {
    expect(choose_hub_target(available, target, open)).toBe(expected);
  });
});

describe("the hub", () => {
  it("follows the target rule and searches again for a new target while shown", async () => {
    const bridge = reset([rec("a"), rec("b", { installType: "vps", connection: { host: "10.0.0.9", sshPort: 22, username: "u", password: "pw" } })], () =>
      Promise.resolve({ query: "jq", results: [hit("jq")] }),
    );
    app_state.update((state) => ({ ...state, view: "logs" }));
    const stop = follow_hub_target();
    expect(hub_state.get().target).toBe("a");
    hub_state.update((state) => ({ ...state, query: " jq " }));
    hub_state.update((state) => ({ ...state, target: "b" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls).toEqual([
      { command: "search_mossket_skills_for_instance", args: { request: { query: "jq", limit: 24, remote: { host: "10.0.0.9", port: 22, username: "u", password: "pw" } } } },
    ]);
    // Only uninstalled records left: no target.
    instance_records.update((list) => list.map((record) => ({ ...record, status: "uninstalled" })));
    expect(hub_state.get().target).toBe("");
    stop();
  });

  it("clears the results for a blank query without a call, and empties them when a search fails", async () => {
    const bridge = reset([rec("a")], () => Promise.reject("failed to search Mossket skills: timeout"));
    hub_state.update((state) => ({ ...state, target: "a", query: "   ", results: [hit("x")] }));
    await hub_search();
    expect(bridge.calls).toEqual([]);
    expect(hub_state.get()).toMatchObject({ results: [], searchState: "idle", message: null });
    hub_state.update((state) => ({ ...state, query: "x", results: [hit("x")] }));
    await hub_search();
    expect(hub_state.get()).toMatchObject({ results: [], searchState: "error", message: { text: "failed to search Mossket skills: timeout" } });
  });

  it("keeps an install running, refusing another, until its real answer, also after the time-out", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const bridge = reset([rec("a")], (command) =>
      command === "install_mossket_skill_for_instance" ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null),
    );
    hub_state.update((state) => ({ ...state, target: "a", results: [hit("jq"), hit("yq")] }));
    const running = hub_install_skill(hit("jq"));
    await vi.advanceTimersByTimeAsync(HUB_INSTALL_TIMEOUT_MS);
    expect(hub_state.get()).toMatchObject({ installingSlug: "jq", message: { key: "app.dashboard_request_timed_out" } });
    await hub_install_skill(hit("yq"));
    expect(bridge.calls.filter((call) => call.command === "install_mossket_skill_for_instance")).toHaveLength(1);
    answer({ slug: "jq", displayName: "jq", installed: true, message: "Installed jq." });
    await running;
    expect(hub_state.get()).toMatchObject({ installingSlug: null, message: { text: "Installed jq." } });
    expect(hub_state.get().results.map((r) => r.installed)).toEqual([true, false]);
  });

  it("leaves the button on Install when the answer says not installed", async () => {
    reset([rec("a")], () => Promise.resolve({ slug: "jq", displayName: "jq", installed: false, message: "jq needs Node.js." }));
    hub_state.update((state) => ({ ...state, target: "a", results: [hit("jq")] }));
    await hub_install_skill(hit("jq"));
    expect(hub_state.get()).toMatchObject({ installingSlug: null, message: { text: "jq needs Node.js." } });
    expect(hub_state.get().results[0]!.installed).toBe(false);
  });
});
