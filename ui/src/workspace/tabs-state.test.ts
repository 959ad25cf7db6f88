import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { close_instance, open_instance } from "../app/actions";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { aggregate_status, record_badge } from "./badges";
import {
  clear_command_history,
  command_state,
  command_status_text,
  prompt_placeholder,
  prompt_platform,
  prompt_sign,
  run_instance_command,
  set_command_input,
} from "./command-state";
import { dashboard_state, TIMED_OUT_KEY } from "./dashboard-state";
import "./dashboard-module";
import { LOCAL_ONLY_KEY, REPAIR_COMPLETED_KEY, confirm_repair_dialog, open_security_auto_fix, request_security_repair, security_state } from "./security-state";
import { UPGRADE_TIMEOUT_MS, open_upgrade_dialog, run_runtime_upgrade, upgrade_dialog, upgrades_running } from "./upgrade";
import { start_workspace_controller, type WorkspaceController } from "./workspace-controller";

const card = (id: string): InstanceCard => ({
  id,
  title: id,
  ip: "",
  location: "",
  status: "ONLINE",
  metricLabel: "STATUS",
  metricValue: "ONLINE",
  theme: "leaf",
});
const rec = (id: string, part: Partial<InstanceRecord> = {}): InstanceRecord => ({
  id,
  installType: "local",
  card: card(id),
  connection: { host: "10.0.0.5", sshPort: 22, username: "u", authMethod: "password", password: "pw" },
  ...part,
});

type Handler = (args?: Record<string, unknown>) => Promise<unknown>;
let handlers: Record<string, Handler>;
let bridge: FakeBridge;
let controller: WorkspaceController;
const calls = (command: string) => bridge.calls.filter((call) => call.command === command);
const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  handlers = {
    load_tessoran_local_provider_status: async () => ({ modelProviderStatus: {}, channelProviderStatus: {}, toolProviderStatus: {} }),
  };
  bridge = new FakeBridge((command, args) => (handlers[command] ?? (() => new Promise(() => {})))(args));
  install(bridge);
  app_state.update(() => ({ ...initial_app_state(), workspaceTab: "command" }));
  instance_records.update(() => [rec("local"), rec("remote", { installType: "vps" })]);
  controller = start_workspace_controller();
});

afterEach(() => {
  controller.stop();
  close_instance();
  install(undefined);
  vi.useRealTimers();
});

describe("command prompt", () => {
  it.each([
    ["a cloud server, whatever this machine runs", rec("r", { installType: "vps" }), "Windows 11", "linux", "$", "systemctl status tessoran --no-pager"],
    ["the record's own system text first", rec("l", { systemInfo: { os: "Darwin 23" } }), "Windows", "macos", "$", "ls -la"],
    ["darwin is not Windows", undefined, "darwin", "macos", "$", "ls -la"],
    ["Windows", undefined, "Microsoft Windows 11", "windows", "PS>", "dir"],
    ["Ubuntu", undefined, "Ubuntu 24.04", "linux", "$", "systemctl status tessoran --no-pager"],
    ["an unknown system", undefined, "Plan 9", "unknown", "$", "systemctl status tessoran --no-pager"],
  ])("%s", (_, record, machine, platform, sign, placeholder) => {
    const found = prompt_platform(record, machine);
    expect([found, prompt_sign(found), prompt_placeholder(found)]).toEqual([platform, sign, placeholder]);
  });
});

describe("run_instance_command", () => {
  const answer = (part: Record<string, unknown>) => ({
    success: true,
    command: "echo hi",
    shell: "sh",
    platform: "linux",
    exitCode: 0,
    stdout: "hi\n",
    stderr: "",
    durationMs: 7,
    ...part,
  });

  it("adds an entry per answer with the answer's command, and says how it went", async () => {
    open_instance(card("remote"));
    await flush();
    handlers.execute_instance_command = async () => answer({});
    set_command_input("  echo hi  ");
    await run_instance_command();
    expect(calls("execute_instance_command")[0]!.args).toEqual({
      request: { command: "echo hi", remote: expect.objectContaining({ host: "10.0.0.5" }) },
    });
    handlers.execute_instance_command = async () => answer({ success: false, command: "false; exit 2", exitCode: 2, stdout: "" });
    await run_instance_command();
    let state = command_state.get();
    expect(state.history.map((entry) => [entry.command, entry.exitCode])).toEqual([["echo hi", 0], ["false; exit 2", 2]]);
    expect([state.runStatus, command_status_text(state.status, "en-US"), state.input]).toEqual(["error", "Command failed: 2", "  echo hi  "]);

    handlers.execute_instance_command = () => Promise.reject("ssh: connection refused ");
    await run_instance_command();
    state = command_state.get();
    expect(state.history).toHaveLength(2);
    expect(command_status_text(state.status, "zh-CN")).toBe("命令执行失败: ssh: connection refused");

    clear_command_history();
    expect(command_state.get().history).toEqual([]);
  });

  it("runs nothing for a blank input, and empties the history when the instance is opened again", async () => {
    open_instance(card("local"));
    await flush();
    set_command_input("   ");
    await run_instance_command();
    expect(calls("execute_instance_command")).toHaveLength(0);
    handlers.execute_instance_command = async () => answer({ exitCode: null, success: false });
    set_command_input("x");
    await run_instance_command();
    expect(calls("execute_instance_command")[0]!.args).toEqual({ request: { command: "x" } });
    expect(command_status_text(command_state.get().status, "en-US")).toBe("Command failed: unknown");
    close_instance();
    open_instance(card("local"));
    await flush();
    expect(command_state.get()).toMatchObject({ history: [], input: "" });
  });
});

describe("badges", () => {
  it.each([
    [undefined, "pending"],
    [{}, "pending"],
    [{ a: "error", b: "success" }, "success"],
    [{ a: "error", b: "pending" }, "error"],
    [{ a: "pending" }, "pending"],
  ])("aggregate of %j is %s", (map, status) => {
    expect(aggregate_status(map as Record<string, string> | undefined)).toBe(status);
  });

  it.each([
    ["models", { models: { selectedModelIds: ["m"], authMode: " API-Key ", apiKey: " " } }, "error"],
    ["models", { models: { selectedModelIds: ["m"], authMode: "oauth" } }, "success"],
    ["models", { models: { selectedModelIds: [], providerStatus: { openai: "pending" } } }, "pending"],
    ["models", { models: { selectedModelIds: ["m"], authMode: "token", providerStatus: { openai: "success" } } }, "success"],
    ["channel", { channel: { tested: true } }, "success"],
    ["channel", { channel: { provider: "telegram", settingsByProvider: { telegram: { token: " " } } } }, "pending"],
    ["channel", { channel: { provider: "telegram", settingsByProvider: { telegram: { token: "t" } } } }, "success"],
    ["skills", { skills: { installedSkillIds: ["x"], statusBySkillId: { x: "error" } } }, "error"],
    ["skills", { skills: { installedSkillIds: ["x"] } }, "success"],
    ["tools", { tools: { settings: { key: "" } } }, "pending"],
    ["tools", { tools: { settings: { key: "k" } } }, "success"],
  ] as const)("%s from the record %j is %s", (tab, part, status) => {
    expect(record_badge(tab, rec("x", part as Partial<InstanceRecord>))).toBe(status);
  });
});

describe("security repair", () => {
  it("refuses a cloud server without any call", async () => {
    open_instance(card("remote"));
    await flush();
    open_security_auto_fix(null);
    expect(security_state.get().dialog).toEqual({ mode: "auto-fix", targetId: "all" });
    confirm_repair_dialog();
    await flush();
    expect(security_state.get()).toMatchObject({ status: "error", message: { key: LOCAL_ONLY_KEY }, dialog: null });
    expect(calls("repair_tessoran_security_config_with_request")).toHaveLength(0);
  });

  it("repairs this machine with an empty request, then reloads the alerts silently", async () => {
    open_instance(card("local"));
    await flush();
    handlers.repair_tessoran_security_config_with_request = async () => ({ success: true, message: " ", output: null });
    handlers.load_tessoran_dashboard_service_status = () => new Promise(() => {});
    await request_security_repair("alert-1");
    expect(calls("repair_tessoran_security_config_with_request")[0]!.args).toEqual({ request: {} });
    expect(security_state.get()).toMatchObject({ status: "success", message: { key: REPAIR_COMPLETED_KEY }, repairingTarget: null });
    expect(calls("load_tessoran_dashboard_service_status")).toHaveLength(1);
    expect(dashboard_state.get().status).toBe("idle");
  });
});

describe("runtime upgrade", () => {
  beforeEach(async () => {
    open_instance(card("remote"));
    await flush();
    dashboard_state.update((view) => ({ ...view, data: { ...view.data, latestRuntimeVersion: "v2.0.1", updateAvailable: true } }));
  });

  it("stays marked running after the ten-minute time-out until the real answer, which refreshes the dashboard", async () => {
    let finish!: (value: unknown) => void;
    handlers.upgrade_tessoran_runtime = () => new Promise((resolve) => (finish = resolve));
    handlers.load_tessoran_remote_dashboard_service_status = () => new Promise(() => {});
    open_upgrade_dialog();
    expect(upgrade_dialog.get()).toMatchObject({ phase: "confirm", targetVersion: "2.0.1" });
    const running = run_runtime_upgrade();
    expect(calls("upgrade_tessoran_runtime")[0]!.args).toEqual({
      request: { remote: expect.objectContaining({ host: "10.0.0.5" }), remoteTargetOs: "linux" },
    });
    expect(upgrade_dialog.get()?.phase).toBe("running");
    await vi.advanceTimersByTimeAsync(UPGRADE_TIMEOUT_MS);
    await running;
    expect(upgrade_dialog.get()).toMatchObject({ phase: "error", message: TIMED_OUT_KEY });
    expect(upgrades_running.get().has("remote")).toBe(true);
    open_upgrade_dialog();
    expect(upgrade_dialog.get()?.phase).toBe("error");

    const before = calls("load_tessoran_remote_dashboard_service_status").length;
    finish({ success: true, message: "Updated to 2.0.1", log: null });
    await flush();
    expect(upgrades_running.get().has("remote")).toBe(false);
    expect(upgrade_dialog.get()).toMatchObject({ phase: "done", message: "Updated to 2.0.1" });
    expect(calls("load_tessoran_remote_dashboard_service_status")).toHaveLength(before + 1);
  });

  it("closes with a change of the open instance; the late answer shows no dialog", async () => {
    let finish!: (value: unknown) => void;
    handlers.upgrade_tessoran_runtime = () => new Promise((resolve) => (finish = resolve));
    open_upgrade_dialog();
    void run_runtime_upgrade();
    close_instance();
    open_instance(card("local"));
    await flush();
    expect(upgrade_dialog.get()).toBeNull();
    finish({ success: true, message: "", log: null });
    await flush();
    expect(upgrade_dialog.get()).toBeNull();
    expect(upgrades_running.get().size).toBe(0);
  });
});
