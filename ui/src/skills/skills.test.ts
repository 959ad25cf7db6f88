import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SkillCatalog } from "../catalog/skills";
import { create_store } from "../common/store";
import { translate } from "../i18n/translate";
import { start_skills_state, type SkillsState } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { create_serial_queue } from "../workspace/tab-registry";
import { installed_percent, needs_dependencies, skill_identity, runtime_skill_entry, visible_skills } from "./skill-list";
import {
  apply_skill,
  keep_token,
  load_skills,
  open_token_dialog,
  save_token,
  set_token_input,
  token_save_running,
  type SkillsContext,
} from "./skills-actions";
import { fill_skills_from_record } from "./skills-state";

const REMOTE = { host: "10.0.0.5", port: 22, username: "u", authMethod: "password", password: "pw" };
const en = (text: string) => translate(text, "en-US");
const zh = (text: string) => translate(text, "zh-CN");
const ids = (state: Partial<SkillsState>, tr = en) => visible_skills({ ...start_skills_state(), ...state }, tr).map((skill) => skill.id);

const record: InstanceRecord = {
  id: "r1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
  skills: { selectedCategory: "developer" },
};

type Answer = (command: string, request: Record<string, unknown>) => unknown;

function setup(answer: Answer, { remote = false, state = {} as Partial<SkillsState> } = {}) {
  const bridge = new FakeBridge(async (command, args) => {
    const result = await answer(command, (args?.request ?? {}) as Record<string, unknown>);
    if (result instanceof Error) throw result.message;
    return result;
  });
  install(bridge);
  instance_records.update(() => [structuredClone(record)]);
  const form = create_store<SkillsState>({ ...start_skills_state(), ...state });
  const marked = vi.fn();
  let current = true;
  const context: SkillsContext = {
    form,
    target: () => (remote ? REMOTE : undefined),
    openRecord: () => instance_records.get()[0],
    ready: () => true,
    stamp: () => () => current,
    markLoaded: marked,
    queue: create_serial_queue(),
  };
  const requests = () => bridge.calls.map((call) => [call.command, (call.args as { request?: unknown }).request] as const);
  return { form, context, marked, requests, leave: () => (current = false), saved: () => instance_records.get()[0]!.skills! };
}

const item = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  skillKey: id,
  status: "pending",
  installed: false,
  eligible: true,
  disabled: false,
  recommendedInstallId: null,
  message: null,
  ...extra,
});

beforeEach(() => {
  localStorage.clear();
  token_save_running.update(() => false);
});
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("the skill list", () => {
  const runtimeSkills = [{ id: "zz-local", name: "Aardvark helper", skillKey: "aardvark" }];

  it("orders catalog skills, recommended first, by name; runtime-only skills come last", () => {
    const all = ids({ runtimeSkills });
    expect(all.at(-1)).toBe("zz-local");
    const recommended = SkillCatalog.filter((skill) => skill.recommended).map((skill) => skill.id);
    expect(all.slice(0, recommended.length).sort()).toEqual([...recommended].sort());
    expect(all.slice(0, recommended.length)).toEqual([...all.slice(0, recommended.length)].sort((a, b) => en(`catalog.skill.${a.replaceAll("-", "_")}.name`).localeCompare(en(`catalog.skill.${b.replaceAll("-", "_")}.name`))));
  });

  it.each([
    ["the runtime category holds only runtime-only skills", { selectedCategory: "mossket", runtimeSkills }, en, ["zz-local"]],
    ["a category holds its catalog skills", { selectedCategory: "social" }, en, SkillCatalog.filter((s) => s.category === "social").map((s) => s.id)],
    ["search by the stored key, in English", { search: " WEATHER " }, en, ["weather"]],
    ["search by the key in Chinese too", { search: "weather" }, zh, ["weather"]],
    ["search by a runtime-only skill's key", { search: "aardv", runtimeSkills }, en, ["zz-local"]],
    ["search by a translated description", { search: "forecast snapshots" }, en, ["weather"]],
    ["nothing matches", { search: "no-such-skill-anywhere" }, en, []],
  ])("%s", (_, state, tr, expected) => {
    expect(ids(state, tr).sort()).toEqual([...expected].sort());
  });

  it.each([
    ["a catalog skill uses its runtime names", SkillCatalog[0]!, { id: "coding-agent", name: "coding-agent", skillKey: "coding-agent" }],
    ["a runtime-only skill uses its own", runtime_skill_entry({ id: "x", name: " X ", skillKey: " x-key " }), { id: "x", name: "X", skillKey: "x-key" }],
    ["a blank runtime key falls back to the id", runtime_skill_entry({ id: "x", name: "X", skillKey: "" }), { id: "x", name: "X", skillKey: "x" }],
  ])("identity: %s", (_, entry, expected) => {
    expect(skill_identity(entry)).toEqual(expected);
  });

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 4, 100],
  ])("installed bar: %i of %i is %i per cent", (installed, total, percent) => {
    expect(installed_percent(installed, total)).toBe(percent);
  });

  it.each([
    ["an installer is known", "brew-gh", "", true],
    ["the message names missing requirements", undefined, "Missing requirements: gh", true],
    ["the message names bins", undefined, "needs bins: jq", true],
    ["nothing says so", undefined, "Ready", false],
  ])("needs dependencies when %s", (_, installId, message, expected) => {
    expect(needs_dependencies(installId, message)).toBe(expected);
  });

  it("the record's list: its category, installed ids, statuses and runtime skills", () => {
    const state = fill_skills_from_record(
      { ...start_skills_state(), search: "gh", busySkillId: "github", messages: { github: "x" } },
      { ...record, skills: { installedSkillIds: ["github"], statusBySkillId: { github: "success" }, mossketRuntimeSkills: runtimeSkills } },
    );
    expect(state).toMatchObject({ selectedCategory: "all", search: "gh", installedSkillIds: ["github"], busySkillId: null, messages: {}, runtimeSkills });
    expect(state.statusBySkillId).toMatchObject({ github: "success", weather: "pending" });
  });
});

describe("the skills load", () => {
  const answer = {
    statuses: [
      item("github", { status: "success", installed: true, message: "  Ready  " }),
      item("weather", { recommendedInstallId: " brew-curl ", message: "Missing requirements: curl" }),
      item("local-tool", { name: "Local tool", skillKey: "local-tool-key", installed: true }),
    ],
  };

  it("takes statuses, installed ids, messages, installers and runtime-only skills, and keeps the record in step", async () => {
    const { form, context, requests, marked, saved } = setup(() => answer);
    await load_skills(context, { silent: false });
    const [command, request] = requests()[0]!;
    expect(command).toBe("load_tessoran_skills_status");
    expect(request).toMatchObject({ includeAllRuntimeSkills: true });
    expect((request as { skills: unknown[] }).skills).toHaveLength(SkillCatalog.length);
    expect(form.get()).toMatchObject({
      installedSkillIds: ["github", "local-tool"],
      messages: { github: "Ready", weather: "Missing requirements: curl" },
      installIds: { weather: "brew-curl" },
      runtimeSkills: [{ id: "local-tool", name: "Local tool", skillKey: "local-tool-key" }],
      syncState: "idle",
      note: "Skills status synced from Tessoran.",
    });
    expect(form.get().statusBySkillId).toMatchObject({ github: "success", weather: "pending", summarize: "pending", "local-tool": "pending" });
    expect(marked).toHaveBeenCalledOnce();
    expect(saved()).toMatchObject({
      selectedCategory: "all",
      installedSkillIds: ["github", "local-tool"],
      mossketRuntimeSkills: [{ id: "local-tool", name: "Local tool", skillKey: "local-tool-key" }],
    });
  });

  it("on a cloud server the connection goes at the top level", async () => {
    const { context, requests } = setup(() => answer, { remote: true });
    await load_skills(context);
    expect(requests()[0]![0]).toBe("load_tessoran_remote_skills_status");
    expect(requests()[0]![1]).toMatchObject({ ...REMOTE, includeAllRuntimeSkills: true });
  });

  it("a failure keeps the list and shows the error after the lead-in; a silent success clears the note", async () => {
    let fail = true;
    const { form, context } = setup(() => (fail ? new Error("runtime not found ") : answer), {
      state: { installedSkillIds: ["summarize"] },
    });
    await load_skills(context, { silent: false });
    expect(form.get()).toMatchObject({ syncState: "error", note: "Failed to load skills status from Tessoran. runtime not found", installedSkillIds: ["summarize"] });
    fail = false;
    await load_skills(context);
    expect(form.get()).toMatchObject({ syncState: "idle", note: "" });
  });

  it("loads never overlap, and an answer for an instance no longer shown is dropped", async () => {
    const pending: ((value: unknown) => void)[] = [];
    const { form, context, requests, leave } = setup(() => new Promise((resolve) => pending.push(resolve)));
    const first = load_skills(context);
    const second = load_skills(context);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    leave();
    pending[0]!(answer);
    await first;
    expect(form.get().installedSkillIds).toEqual([]);
    await vi.waitFor(() => expect(requests()).toHaveLength(2));
    pending[1]!(answer);
    await second;
  });
});

describe("install and remove", () => {
  it("an install shows its progress text, then 'Enabling skill...' after 1.4 s, then the answer", async () => {
    vi.useFakeTimers();
    let finish: (value: unknown) => void = () => undefined;
    const { form, context, requests, saved } = setup(() => new Promise((resolve) => (finish = resolve)), {
      state: { installIds: { weather: "brew-curl" } },
    });
    const run = apply_skill(context, "weather");
    expect(form.get()).toMatchObject({ busySkillId: "weather", messages: { weather: "Installing dependencies..." } });
    expect(form.get().statusBySkillId.weather).toBe("pending");
    await vi.advanceTimersByTimeAsync(1_399);
    expect(form.get().messages.weather).toBe("Installing dependencies...");
    await vi.advanceTimersByTimeAsync(1);
    expect(form.get().messages.weather).toBe("Enabling skill...");
    expect(requests()[0]).toEqual(["apply_tessoran_skill", { id: "weather", name: "weather", skillKey: "weather", action: "install", installId: "brew-curl" }]);
    finish({ ...item("weather", { status: "success", installed: true, message: "Installed.", recommendedInstallId: "apt-curl" }), action: "install", installExecuted: true });
    await run;
    expect(form.get()).toMatchObject({ busySkillId: null, installedSkillIds: ["weather"], messages: { weather: "Installed." }, installIds: { weather: "apt-curl" } });
    expect(saved()).toMatchObject({ selectedCategory: "all", installedSkillIds: ["weather"], statusBySkillId: { weather: "success" } });
  });

  it("a second skill's button does nothing while one is busy", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const { form, context, requests } = setup(() => new Promise((resolve) => (finish = resolve)));
    const run = apply_skill(context, "github");
    await apply_skill(context, "weather");
    expect(requests()).toHaveLength(1);
    expect(form.get().messages.weather).toBeUndefined();
    finish({ ...item("github"), action: "install", message: "" });
    await run;
  });

  it.each([
    [
      "an install answered not installed stays out of the list and shows the answer",
      { installedSkillIds: [] },
      () => ({ ...item("github", { installed: false, message: "Missing requirements: gh" }), action: "install" }),
      { installedSkillIds: [], statusBySkillId: "pending", message: "Missing requirements: gh" },
      "install",
    ],
    [
      "a remove of an installed skill takes it out",
      { installedSkillIds: ["github", "weather"] },
      () => ({ ...item("github", { installed: false, message: "Removed." }), action: "remove" }),
      { installedSkillIds: ["weather"], statusBySkillId: "pending", message: "Removed." },
      "remove",
    ],
    [
      "a failure marks the skill failed and keeps it installed",
      { installedSkillIds: ["github"] },
      () => new Error("gateway busy"),
      { installedSkillIds: ["github"], statusBySkillId: "error", message: "Failed to update skill. gateway busy" },
      "remove",
    ],
  ])("%s", async (_, state, answer, expected, action) => {
    const { form, context, requests, saved } = setup(answer, { state });
    await apply_skill(context, "github");
    expect((requests()[0]![1] as { action: string }).action).toBe(action);
    expect(form.get()).toMatchObject({ busySkillId: null, installedSkillIds: expected.installedSkillIds, messages: { github: expected.message } });
    expect(form.get().statusBySkillId.github).toBe(expected.statusBySkillId);
    expect(saved().statusBySkillId?.github).toBe(expected.statusBySkillId);
  });

  it("an answer after the open instance changed goes to the record it was asked for, not the list", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const { form, context, saved, leave } = setup(() => new Promise((resolve) => (finish = resolve)));
    const run = apply_skill(context, "github");
    leave();
    form.update(() => start_skills_state());
    finish({ ...item("github", { status: "success", installed: true, message: "Skill enabled." }), action: "install" });
    await run;
    expect(form.get()).toMatchObject({ installedSkillIds: [], messages: {}, busySkillId: null });
    expect(saved()).toMatchObject({ installedSkillIds: ["github"], statusBySkillId: { github: "success" } });
  });

  it("a runtime-only skill is named by its runtime key, on the server", async () => {
    const { context, requests } = setup(() => ({ ...item("local-tool"), action: "install", message: "" }), {
      remote: true,
      state: { runtimeSkills: [{ id: "local-tool", name: "Local tool", skillKey: "lt-key" }] },
    });
    await apply_skill(context, "local-tool");
    expect(requests()[0]![1]).toEqual({ id: "local-tool", name: "Local tool", skillKey: "lt-key", action: "install", remote: REMOTE });
  });
});

describe("the token dialog", () => {
  const configured = { cliAvailable: true, configured: true, accountLabel: "alice", message: "Mossket token already configured. alice" };

  it("a status that takes longer than 12 s shows the time-out", async () => {
    vi.useFakeTimers();
    const { form, context } = setup(() => new Promise(() => undefined));
    void open_token_dialog(context);
    expect(form.get().tokenDialog).toMatchObject({ open: true, state: "loading" });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(form.get().tokenDialog).toMatchObject({ open: true, state: "error", message: "Dashboard request timed out." });
  });

  it("shows the status, and 'continue' closes with its note", async () => {
    const { form, context, requests } = setup(() => configured, { remote: true });
    await open_token_dialog(context);
    expect(requests()[0]).toEqual(["load_mossket_token_status", { remote: REMOTE }]);
    expect(form.get().tokenDialog).toMatchObject({ state: "idle", status: configured, message: configured.message });
    keep_token(context);
    expect(form.get()).toMatchObject({ tokenDialog: { open: false, input: "" }, note: "Continuing to use the previously configured Mossket token." });
  });

  it("a save sends the trimmed token and closes with the answer's message", async () => {
    const { form, context, requests } = setup((command) =>
      command === "save_mossket_token" ? { configured: true, accountLabel: null, message: "Mossket token saved." } : { ...configured, configured: false },
    );
    await open_token_dialog(context);
    set_token_input(context, "  tok-1 ");
    await save_token(context);
    expect(requests()[1]).toEqual(["save_mossket_token", { token: "tok-1" }]);
    expect(form.get()).toMatchObject({ tokenDialog: { open: false, input: "" }, syncState: "idle", note: "Mossket token saved." });
  });

  it("after a save times out at 20 s, a second save is refused until the first answers", async () => {
    vi.useFakeTimers();
    let finish: (value: unknown) => void = () => undefined;
    const { form, context, requests } = setup((command) =>
      command === "save_mossket_token" ? new Promise((resolve) => (finish = resolve)) : { ...configured, configured: false },
    );
    await open_token_dialog(context);
    set_token_input(context, "tok-1");
    const first = save_token(context);
    expect(form.get().tokenDialog.state).toBe("saving");
    await vi.advanceTimersByTimeAsync(20_000);
    await first;
    expect(form.get().tokenDialog).toMatchObject({ state: "error", message: "Dashboard request timed out." });
    expect(token_save_running.get()).toBe(true);
    await open_token_dialog(context);
    set_token_input(context, "tok-2");
    await save_token(context);
    expect(requests().filter(([command]) => command === "save_mossket_token")).toHaveLength(1);
    finish({ configured: true, accountLabel: null, message: "late" });
    await vi.advanceTimersByTimeAsync(0);
    expect(token_save_running.get()).toBe(false);
    void save_token(context);
    expect(requests().filter(([command]) => command === "save_mossket_token")).toHaveLength(2);
  });
});
