import { describe, expect, it, vi } from "vitest";
import type { InstallEvent } from "./install-run";
import {
  apply_install_event,
  begin_install_run,
  clean_log_line,
  install_start_failed,
  install_start_request,
  install_started_answer,
  LOG_CAP,
} from "./install-run";
import { finish_record, free_card_id, place_record, type FinishInput } from "./finish";
import { apply_snapshot_to_wizard, overlay_provider_status } from "./existing-config";
import {
  can_continue,
  can_go_back,
  continue_label,
  continue_target,
  follow_language,
  start_wizard_state,
  type WizardState,
} from "./wizard-state";
import { current_auth_option, current_provider_form, start_step_state, type StepState } from "../steps";
import type { SetupSnapshotResponse } from "../api";
import type { InstanceRecord } from "../store/records";
import { fill_markers, LOCAL_BROX_RENAME_QUESTION } from "../i18n/translate";

const wizard = (part: Partial<WizardState> = {}, install: Partial<WizardState["install"]> = {}): WizardState => {
  const base = start_wizard_state("en-US");
  return { ...base, ...part, install: { ...base.install, ...install } };
};

describe("navigation", () => {
  it.each([
    // step, name, install status, already installed, sync, back, continue, target, label
    [0, "My New Brox", "idle", false, "idle", false, true, 1, "continue"],
    [0, "   ", "idle", false, "idle", false, false, 1, "continue"],
    [1, "x", "idle", false, "idle", true, true, 2, "continue"],
    [2, "x", "running", false, "idle", false, false, 3, "installing"],
    [2, "x", "error", false, "idle", true, false, 3, "continue"],
    [2, "x", "done", false, "idle", true, true, 3, "continue"],
    [2, "x", "done", true, "loading", true, false, "finish", "continue"],
    [2, "x", "done", true, "error", true, true, "finish", "continue"],
    [3, "", "done", false, "idle", true, true, 4, "continue"],
    [6, "", "done", false, "idle", true, true, 7, "continue"],
    [7, "", "done", false, "idle", true, true, "finish", "finish"],
  ] as const)(
    "step %i, name %j, install %s (already %s, sync %s): back %s, continue %s → %s",
    (step, name, status, alreadyInstalled, sync, back, go, target, label) => {
      const state = wizard({ step, name, sync: { ...start_wizard_state("en-US").sync, state: sync } }, { status, alreadyInstalled });
      expect(can_go_back(state)).toBe(back);
      expect(can_continue(state)).toBe(go);
      expect(continue_target(state)).toBe(target);
      expect(continue_label(state).kind).toBe(label);
    },
  );

  it("the installing label cycles one to three dots with the tick", () => {
    const dots = [0, 1, 2, 3, 4].map((tick) => continue_label(wizard({ step: 2 }, { status: "running", tick })));
    expect(dots.map((label) => (label.kind === "installing" ? label.dots : 0))).toEqual([1, 2, 3, 1, 2]);
  });

  it("a language change replaces only texts that still are the old defaults", () => {
    const untouched = follow_language(start_wizard_state("en-US"), "en-US", "zh-CN");
    expect([untouched.name, untouched.description]).toEqual(["我的新 Brox", "一个可复用的 Tessoran 助手配置。"]);
    const typed = follow_language({ ...start_wizard_state("en-US"), name: "Lab" }, "en-US", "zh-CN");
    expect([typed.name, typed.description]).toEqual(["Lab", "一个可复用的 Tessoran 助手配置。"]);
  });
});

describe("the install start", () => {
  it.each([
    ["this Linux machine", { installType: "local" }, "Ubuntu 24.04", { targetOs: "linux", mode: "real" }],
    ["a Mac (darwin holds win)", { installType: "local" }, "Darwin 23.1", { targetOs: "macos", mode: "real" }],
    ["Windows", { installType: "local" }, "Windows 11 Pro", { targetOs: "windows", mode: "real" }],
    [
      "a server by password",
      { installType: "vps", host: " 10.0.0.5 ", sshPort: "abc", username: " ", password: "pw", privateKey: "KEY" },
      "Windows 11",
      { targetOs: "linux", host: "10.0.0.5", port: 22, username: "root", authMethod: "password", password: "pw" },
    ],
    [
      "a server by key",
      { installType: "vps", host: "h", sshPort: "2222", username: "ops", authMethod: "ssh", password: "pw", privateKey: "KEY" },
      "Linux",
      { targetOs: "linux", host: "h", port: 2222, username: "ops", authMethod: "ssh", sshPrivateKey: "KEY" },
    ],
  ] as const)("%s", (_, part, system, request) => {
    expect(install_start_request(wizard(part as Partial<WizardState>), system).request).toEqual(request);
  });

  it("a refused start shows the fixed warning and then the backend's text", () => {
    const failed = install_start_failed(begin_install_run(wizard({ step: 2 })), "no step scripts in /x\n", "10:00:00");
    expect(failed.install).toMatchObject({ status: "error", progress: 96 });
    expect(failed.install.log.map((line) => [line.text, line.tone])).toEqual([
      ["[installer] Unable to start installation. Please check your environment and retry.", "warn"],
      ["no step scripts in /x", "warn"],
    ]);
  });
});

describe("install events", () => {
  const run = (events: InstallEvent[], start = install_started_answer(begin_install_run(wizard({ step: 2 })), "run-1", "09:59:59")) =>
    events.reduce((state, event) => apply_install_event(state, event, "10:00:00"), start);
  const log = (line: string, runId = "run-1", tone: string = "info"): InstallEvent => ({
    kind: "log",
    payload: { runId, line, tone: tone as never, stream: "stdout" as never },
  });
  const step = (stepIndex: number, status: string, progress: number): InstallEvent => ({
    kind: "step",
    payload: { runId: "run-1", stepIndex, stepTotal: 6, stepName: "s", status: status as never, progress },
  });

  it("a recorded run: events of other runs and before the start answered are dropped; tasks and log follow the rest", () => {
    const beforeAnswer = apply_install_event(begin_install_run(wizard({ step: 2 })), log("early"), "10:00:00");
    expect(beforeAnswer.install.log).toEqual([]);
    const state = run([
      { kind: "started", payload: { runId: "run-1", targetOs: "linux", mode: "real", scriptPath: "/s" } },
      log("other run", "run-0"),
      step(0, "running", 5),
      log("\u001b[32m[12:01:02.345]  preparing\u001b[0m"),
      log("   "),
      step(1, "success", 33),
      step(2, "waiting", 40),
      { kind: "done", payload: { runId: "run-1", success: true, exitCode: 0 } },
    ]);
    expect(state.install.log.map((line) => line.text)).toEqual([
      "[installer] Installation task started.",
      "[installer] Installation is in progress...",
      "preparing",
      "[installer] Install completed successfully.",
    ]);
    expect(state.install).toMatchObject({ status: "done", progress: 100, tasks: Array(6).fill("done") });
  });

  it.each([
    [9, "success", ["done", "done", "done", "done", "done", "done"]],
    [9, "running", ["done", "done", "done", "done", "done", "active"]],
    [-3, "error", ["active", "pending", "pending", "pending", "pending", "pending"]],
    [2, "waiting", ["done", "done", "active", "pending", "pending", "pending"]],
  ] as const)("install:step %i %s marks the tasks", (index, status, tasks) => {
    expect(run([step(index, status, 50)]).install.tasks).toEqual(tasks);
  });

  it.each([
    ["a failed done without an exit code", [{ kind: "done", payload: { runId: "run-1", success: false, exitCode: null } }], 96, "[installer] Install failed (exit code: unknown)."],
    ["an error after 99", [step(5, "running", 99), { kind: "error", payload: { runId: "run-1", message: "ssh: refused" } }], 99, "[installer] ssh: refused"],
    ["a failed done after 99", [step(5, "running", 99), { kind: "done", payload: { runId: "run-1", success: false, exitCode: 3 } }], 96, "[installer] Install failed (exit code: 3)."],
  ] as const)("%s", (_, events, progress, last) => {
    const state = run(events as unknown as InstallEvent[]);
    expect(state.install.status).toBe("error");
    expect(state.install.progress).toBe(progress);
    expect(state.install.log.at(-1)).toMatchObject({ text: last, tone: "warn" });
  });

  it("the already-installed line counts also behind a stamp and colour codes; the log keeps its last 500 lines", () => {
    const found = run([log("\u001b[33m[09:01:02] [installer] Existing Tessoran installation detected on remote host. Remaining steps were skipped.\u001b[0m")]);
    expect(found.install.alreadyInstalled).toBe(true);
    const many = run(Array.from({ length: 600 }, (_, i) => log(`line ${i}`)));
    expect(many.install.log).toHaveLength(LOG_CAP);
    expect(many.install.log[0]!.text).toBe("line 100");
    expect(many.install.log.at(-1)!.text).toBe("line 599");
    expect(many.install.alreadyInstalled).toBe(false);
  });
});

describe("clean_log_line", () => {
  it.each([
    ["\u001b[1;32mok\u001b[0m", "ok"],
    ["[7:05:09] a", "a"],
    ["[17:05:09.1]   b [12:00:00] c", "b [12:00:00] c"],
    ["  [17:05:09.123] x", "[17:05:09.123] x"],
    ["[17:05:09.1234] y", "[17:05:09.1234] y"],
    ["[17:5:09] z", "[17:5:09] z"],
    ["\u001b[2K   ", ""],
  ])("%j → %j", (raw, clean) => {
    expect(clean_log_line(raw)).toBe(clean);
  });
});

function snapshot(part: Partial<SetupSnapshotResponse>): SetupSnapshotResponse {
  return {
    configPath: "/home/u/.tessoran/tessoran.json",
    configExists: true,
    primaryModelRef: null,
    modelProviderId: null,
    modelSelectedIds: [],
    modelAuthModeByProvider: {},
    modelBaseUrlByProvider: {},
    modelHasCredentialByProvider: {},
    modelIdsByProvider: {},
    channelProviderId: null,
    channelSettingsByProvider: {},
    toolProviderId: null,
    toolSettingsByProvider: {},
    ...part,
  };
}

describe("apply_snapshot_to_wizard", () => {
  it("takes the provider, its auth option by mode, its base URL and its catalog models, keeping typed credentials", () => {
    const start = start_step_state();
    const typed: StepState = {
      ...start,
      models: { ...start.models, forms: { ...start.models.forms, anthropic: { ...start.models.forms.anthropic!, credential: "sk-typed" } } },
    };
    const next = apply_snapshot_to_wizard(
      typed,
      snapshot({
        modelProviderId: "anthropic",
        modelSelectedIds: ["claude-sonnet-4-5", "not-in-catalog"],
        modelAuthModeByProvider: { anthropic: " TOKEN " },
        modelBaseUrlByProvider: { anthropic: " https://proxy.example/v1 " },
        channelSettingsByProvider: { nowhere: { a: "b" }, telegram: { botToken: "123:abc" } },
        toolProviderId: "tavily",
        toolSettingsByProvider: { tavily: { apiKey: "tv" } },
      }),
    );
    expect(next.models.selectedProviderId).toBe("anthropic");
    expect(next.models.selectedModelIds).toEqual(["claude-sonnet-4-5"]);
    expect(current_auth_option(next.models).id).toBe("setup-token");
    expect(current_provider_form(next.models)).toMatchObject({ credential: "sk-typed", baseUrl: "https://proxy.example/v1" });
    expect(next.channel.selectedProviderId).toBe("telegram");
    expect(next.channel.values.telegram?.botToken).toBe("123:abc");
    expect(next.channel.values.nowhere).toBeUndefined();
    expect(next.tools.selectedProviderId).toBe("tavily");
    expect(next.tools.values.tavily?.apiKey).toBe("tv");
  });

  it("falls back to the provider's listed models, else keeps the selection", () => {
    const listed = apply_snapshot_to_wizard(start_step_state(), snapshot({ modelProviderId: "openai", modelIdsByProvider: { openai: ["o3", "x"] } }));
    expect(listed.models.selectedModelIds).toEqual(["o3"]);
    const start = start_step_state();
    const none = apply_snapshot_to_wizard(start, snapshot({ modelProviderId: "openai", modelSelectedIds: ["x"] }));
    expect(none.models.selectedModelIds).toEqual(start.models.selectedModelIds);
  });

  it("a model provider outside the catalog leaves the models alone but still moves channel and tool", () => {
    const start = start_step_state();
    const next = apply_snapshot_to_wizard(start, snapshot({ modelProviderId: "elsewhere", channelProviderId: "slack", toolProviderId: "firecrawl" }));
    expect(next.models).toBe(start.models);
    expect([next.channel.selectedProviderId, next.tools.selectedProviderId]).toEqual(["slack", "firecrawl"]);
  });

  it("provider states: a model provider counts by any of its ids; channel and tool ids not named become pending", () => {
    const start = start_step_state();
    const next = overlay_provider_status(
      { ...start, channel: { ...start.channel, providerStatus: { ...start.channel.providerStatus, slack: "success" } } },
      {
        configPath: "",
        configExists: true,
        modelProviderStatus: { bailian: "success", openai: "error" },
        channelProviderStatus: { telegram: "success" },
        toolProviderStatus: {},
      },
    );
    expect([next.models.providerStatus.modelstudio, next.models.providerStatus.openai, next.models.providerStatus.anthropic]).toEqual([
      "success",
      "error",
      "pending",
    ]);
    expect([next.channel.providerStatus.telegram, next.channel.providerStatus.slack]).toEqual(["success", "pending"]);
  });
});

describe("finish", () => {
  const NOW = 1_767_225_600_000;
  const card = (id: string, theme: string, title = id) => ({
    id,
    title,
    ip: theme === "globe" ? "10.0.0.1" : "127.0.0.1",
    location: "x",
    status: "ONLINE",
    metricLabel: "STATUS",
    metricValue: "ONLINE",
    theme,
  });
  const rec = (id: string, c: ReturnType<typeof card>, part: Partial<InstanceRecord> = {}): InstanceRecord => ({
    id,
    createdAt: "2025-01-01T00:00:00.000Z",
    installType: c.theme === "globe" ? "vps" : "local",
    card: c,
    connection: { host: c.ip, sshPort: 22, port: 22 },
    ...part,
  });

  function finish(list: InstanceRecord[], part: Partial<WizardState>, answers: { confirm?: boolean } = {}) {
    const alert = vi.fn();
    const confirm = vi.fn(() => answers.confirm ?? true);
    const input: FinishInput = {
      list,
      wizard: wizard({ step: 7, ...part }, { status: "done", progress: 100 }),
      steps: start_step_state(),
      systemInfo: { computerName: "pc", operatingSystem: "Ubuntu 24.04", cpu: "8 cores", memory: "16 GB", availableStorage: "1 TB" },
      now: NOW,
      questions: { alert, confirm, translate: (text) => text, fill: fill_markers },
      renameQuestion: LOCAL_BROX_RENAME_QUESTION,
      alreadyExistsMessage: "exists",
    };
    const result = finish_record(input);
    return { result, list: place_record(list, result), alert, confirm };
  }

  it("a new local instance goes first with the counted card id and one default agent", () => {
    const list = [rec("r-vps", card("#CV-001", "globe"))];
    const { result, list: next, alert } = finish(list, { name: " Lab ", description: " d " });
    expect(next[0]).toBe(result.record);
    expect(alert).not.toHaveBeenCalled();
    expect(result.record).toMatchObject({
      brox: { name: "Lab", description: "d" },
      installType: "local",
      card: { id: "#LC-001", title: "Lab", ip: "127.0.0.1", location: "This Machine", theme: "leaf", status: "ONLINE" },
      connection: { host: "127.0.0.1", sshPort: 22, port: 22, gatewayPort: 18789, authMethod: "password", username: "root" },
      systemInfo: { computerName: "pc", os: "Ubuntu 24.04" },
      install: { currentStep: 7, progress: 100 },
    });
    expect(result.record.agents).toEqual([expect.objectContaining({ id: `agent-${NOW}-main`, name: "main", appellation: "Assistant", source: "default" })]);
    expect(result.record.install?.logs).toEqual([{ text: "[installer] Ready to start installation.", tone: "muted", timestamp: "" }]);
    expect(result.record.models?.defaultModelRef).toMatch(/^[a-z-]+\/.+/);
  });

  it("a new remote instance takes the next free card id and the trimmed host", () => {
    const list = [rec("a", card("#LC-001", "leaf")), rec("b", card("#CV-002", "globe"))];
    const { result } = finish(list, { installType: "vps", name: "", host: " 203.0.113.9 ", sshPort: "2200", username: " ops " });
    expect(result.record.card).toMatchObject({ id: "#CV-003", title: "Cloud VPS - 02", ip: "203.0.113.9", theme: "globe", location: "Remote Data Center" });
    expect(result.record.connection).toMatchObject({ host: "203.0.113.9", sshPort: 2200, port: 2200, username: "ops" });
    expect(free_card_id("#LC-", 1, new Set(["#LC-001", "#LC-002"]))).toBe("#LC-003");
  });

  it.each([
    ["OK renames", true, "New Name"],
    ["Cancel keeps the old title", false, "Old Name"],
  ])("a second local wizard updates the local record in place: %s", (_, answer, title) => {
    const old = rec("keep", card("#LC-004", "server", "Old Name"), {
      agents: [{ id: "x", name: "other" } as never],
      role: { name: "Kept role" },
    });
    const list = [rec("v", card("#CV-001", "globe")), old];
    const { result, list: next, alert, confirm } = finish(list, { name: "New Name" }, { confirm: answer });
    expect(alert).toHaveBeenCalledWith("exists");
    expect(confirm).toHaveBeenCalledWith(
      'A local brox named "Old Name" already exists.\n\nSelect OK to rename it to "New Name".\nSelect Cancel to keep the original name and update other settings.',
    );
    expect(next.map((r) => r.id)).toEqual(["v", "keep"]);
    expect(result.record).toMatchObject({ id: "keep", createdAt: old.createdAt, brox: { name: title }, card: { id: "#LC-004", title, theme: "server" } });
    expect(result.record.role?.name).toBe("Kept role");
    expect(result.record.agents).toHaveLength(1);
  });

  it("no rename question when the name equals the existing title", () => {
    const { confirm, alert } = finish([rec("keep", card("#LC-001", "leaf", " Same "))], { name: "Same" });
    expect(alert).toHaveBeenCalledOnce();
    expect(confirm).not.toHaveBeenCalled();
  });

  it("a reinstall keeps the record's id, card id, creation time and gateway port, in place, without questions", () => {
    const old = rec("vps-1", card("#CV-007", "leaf"), { installType: "vps", connection: { host: "h", gatewayPort: 19000 } });
    const list = [rec("l", card("#LC-001", "leaf")), old];
    const { result, list: next, alert } = finish(list, { reinstallRecordId: "vps-1", installType: "vps", host: "", gatewayPort: "19000", step: 2 });
    expect(alert).not.toHaveBeenCalled();
    expect(next[1]).toBe(result.record);
    expect(result.record).toMatchObject({
      id: "vps-1",
      createdAt: old.createdAt,
      card: { id: "#CV-007", ip: "h", theme: "globe" },
      connection: { host: "h", gatewayPort: 19000 },
      install: { currentStep: 2 },
    });
  });

  it.each([
    ["password", { password: "pw" }, "sshPrivateKey"],
    ["ssh", { sshPrivateKey: "KEY" }, "password"],
  ] as const)("the %s method stores only its own secret", (authMethod, kept, dropped) => {
    const { result } = finish([], { installType: "vps", host: "h", authMethod, password: "pw", privateKey: "KEY" });
    expect(result.record.connection).toMatchObject(kept);
    expect(result.record.connection).not.toHaveProperty(dropped);
  });
});
