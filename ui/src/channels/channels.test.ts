import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { find_channel_provider } from "../catalog/channels-tools";
import { draw_phrase } from "../common/phrase";
import { create_store } from "../common/store";
import { translate } from "../i18n/translate";
import { instance_records } from "../store";
import type { AgentEntry, InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { set_setting_value, start_channel_form, type ChannelFormState } from "../steps";
import { channel_settings, imessage_blocked, missing_required_field, target_system } from "./channel-form";
import {
  clean_gateway_error,
  create_login_store,
  draw_login_qr,
  follow_login_link,
  new_markers,
  poll_weixin_inline_login,
  run_selected_channel_manual_login,
  start_qr_login,
  take_plugin_log,
  wait_qr_login,
  weixin_qr_link,
  weixin_status_text,
  type LoginContext,
} from "./logins";
import { bound_agents, mask_secret, overview_cards } from "./overview";
import { save_channel } from "./save";

const en = (phrase: Parameters<typeof draw_phrase>[0]) => draw_phrase(phrase, (t) => translate(t, "en-US"));
const REMOTE = { host: "10.0.0.5", port: 22, username: "u", authMethod: "password", password: "pw" };
type Answer = (command: string, request: Record<string, unknown>) => unknown;

function setup(answer: Answer, { remote = false, record, channel = "telegram", localWindows = false }: { remote?: boolean; record?: InstanceRecord; channel?: string; localWindows?: boolean } = {}) {
  const bridge = new FakeBridge(async (command, args) => {
    const result = await answer(command, (args?.request ?? {}) as Record<string, unknown>);
    if (result instanceof Error) throw result.message;
    return result;
  });
  install(bridge);
  instance_records.update(() => (record ? [record] : []));
  const form = create_store<ChannelFormState>({ ...start_channel_form(), selectedProviderId: channel });
  const closed = vi.fn();
  const context: LoginContext = {
    form,
    logins: create_login_store(channel),
    markers: new_markers(),
    target: () => (remote ? REMOTE : undefined),
    openRecord: () => (record ? instance_records.get().find((r) => r.id === record.id) : undefined),
    closeDialog: closed,
    paint: () => Promise.resolve(),
    scope: () => "rec-1",
    localWindows: () => localWindows,
    cleanLine: (line) => line.trim(),
  };
  const calls = () => bridge.calls.map((call) => [call.command, (call.args as { request: unknown }).request] as const);
  return { bridge, form, context, closed, calls, commands: () => bridge.calls.map((call) => call.command) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("fields", () => {
  const slack = find_channel_provider("slack");
  it.each([
    ["socket: the app token is shown and required", { mode: "socket", botToken: "b", appToken: "", signingSecret: "s" }, "appToken", [{ key: "mode", value: "socket" }, { key: "botToken", value: "b" }]],
    ["http: the signing secret instead; a hidden app token neither blocks nor is sent", { mode: "http", botToken: "b", appToken: "a", signingSecret: "  " }, "signingSecret", [{ key: "mode", value: "http" }, { key: "botToken", value: "b" }]],
  ])("%s", (_, values, missing, sent) => {
    expect(missing_required_field(slack, values)?.key).toBe(missing);
    expect(channel_settings(slack, values)).toEqual(sent);
  });

  it.each([
    ["a cloud server is Linux", true, undefined, "Windows", true],
    ["Darwin is macOS, not Windows", false, { id: "r", connection: {}, systemInfo: { os: "Darwin 23.1" } }, "", false],
    ["a Windows record", false, { id: "r", connection: {}, systemInfo: { os: "Windows 11" } }, "", true],
    ["this machine's text without a record", false, undefined, "MacIntel", false],
  ])("iMessage restriction: %s", (_, remote, record, os, blocked) => {
    expect(imessage_blocked("imessage", target_system(remote, record as InstanceRecord | undefined, os))).toBe(blocked);
  });
});

describe("save_channel", () => {
  const record: InstanceRecord = { id: "r1", installType: "local", connection: {}, channel: { provider: "feishu", settingsByProvider: { feishu: { appId: "cli_1" } } } };

  it.each([
    ["telegram on this machine: prepare, save", "telegram", false, { botToken: " 123:abc " }, [
      ["prepare_tessoran_runtime", { ensureGateway: false }],
      ["save_tessoran_channel_config", { providerId: "telegram", settings: [{ key: "botToken", value: "123:abc" }] }],
    ]],
    ["Weixin on a cloud server: its plugin from its package, every call to the server", "tessoran-weixin", true, {}, [
      ["prepare_tessoran_runtime", { ensureGateway: false, remote: REMOTE }],
      ["prepare_tessoran_provider", { providerId: "tessoran-weixin", pluginId: "tessoran-weixin", pluginInstallSpec: "@tencent-weixin/tessoran-weixin", remote: REMOTE }],
      ["save_tessoran_channel_config", { providerId: "tessoran-weixin", settings: [], remote: REMOTE }],
    ]],
  ])("%s", async (_, channel, remote, values, expected) => {
    const { form, context, calls, closed } = setup((command) => (command === "save_tessoran_channel_config" ? { configPath: "/c.json" } : null), { remote, record, channel });
    for (const [k, v] of Object.entries(values)) form.update((state) => set_setting_value(state, channel, k, v));
    await save_channel(context, { closeDialog: true });
    expect(calls()).toEqual(expected);
    expect(form.get().saveMessage).toBe("Saved to Tessoran config: /c.json");
    expect(closed).toHaveBeenCalledOnce();
    const saved = instance_records.get()[0]!.channel!;
    expect(saved).toMatchObject({ provider: channel, tested: true, providerStatus: { [channel]: "success" } });
    expect(saved.settingsByProvider).toMatchObject({ feishu: { appId: "cli_1" } });
  });

  it.each([
    ["a missing required field", {}, "Missing required field: Bot Token", []],
    ["a failing preparation", { prepare_tessoran_runtime: new Error("no node") }, "Failed to prepare Tessoran runtime. no node", ["prepare_tessoran_runtime"]],
    ["a failing save", { save_tessoran_channel_config: new Error("bad token") }, "Failed to apply channel settings. bad token", ["prepare_tessoran_runtime", "save_tessoran_channel_config"]],
  ])("stops at %s; the channel and the record say error", async (_, answers, message, commands) => {
    const harness = setup((command) => (answers as Record<string, unknown>)[command] ?? null, { record });
    if (commands.length) harness.form.update((state) => set_setting_value(state, "telegram", "botToken", "t"));
    await save_channel(harness.context, { closeDialog: true });
    expect(harness.form.get().saveMessage).toBe(message);
    expect(harness.commands()).toEqual(commands);
    expect(harness.form.get().providerStatus.telegram).toBe("error");
    expect(instance_records.get()[0]!.channel).toMatchObject({ provider: "telegram", providerStatus: { telegram: "error" } });
    expect(harness.closed).not.toHaveBeenCalled();
  });
});

describe("overview cards", () => {
  const agent = (name: string, linked: string[], bindings: string[]): AgentEntry => ({
    id: name, name, appellation: "", role: "", identity: "", channelProvider: "none", linkedChannelProviderIds: linked,
    channelBindings: bindings, modelProvider: "", modelIds: [], workspace: "", agentDir: "", isolated: false, status: "ready", source: "custom",
  });

  it.each([
    ["12 characters are masked whole", "123456789012", "••••••••"],
    ["a short one too", "abc", "••••••••"],
    ["longer: first and last four", "1234567890123", "1234...0123"],
  ])("mask_secret: %s", (_, value, shown) => {
    expect(mask_secret(value)).toBe(shown);
  });

  it("extracts account, bot name, conversation, agents and identifier; leaves out unconfigured channels", () => {
    const record: InstanceRecord = {
      id: "r", connection: {},
      channel: {
        provider: "telegram",
        settingsByProvider: {
          feishu: { defaultAccount: "main", "accounts.main.botName": "Helper", "accounts.main.appId": "cli_9", "accounts.main.chatId": "oc_1", chatId: "ignored-with-an-account" },
          telegram: { botToken: "123456:ABCDEFGHIJ" },
          discord: { token: "short" },
          slack: { mode: "socket", signingSecret: "s3cret-value-long" },
        },
        providerStatus: { line: "error" },
      },
      agents: [agent("ops", ["feishu"], ["oc_1"]), agent("main", ["feishu"], ["default (no explicit rules)"]), agent("tg", ["telegram"], [])],
    };
    const cards = overview_cards(record, {});
    expect(cards.map((card) => card.channel.id)).toEqual(["feishu", "telegram", "discord", "line", "slack"]);
    const [feishu, telegram, discord, line, slack] = cards;
    expect(feishu).toMatchObject({ botName: "Helper", conversation: "oc_1", boundAgents: ["ops"], identifier: { label: "Accounts / Main / AppId", value: "cli_9" } });
    expect(telegram).toMatchObject({ boundAgents: ["tg"], identifier: { value: "1234...GHIJ" } });
    expect(discord!.identifier).toEqual({ label: "catalog.channel_provider.discord.field.token.label", value: "••••••••" });
    expect(line).toMatchObject({ status: "error", identifier: null, summary: null });
    expect(slack).toMatchObject({ identifier: null, summary: { label: "catalog.channel_provider.slack.field.mode.label", value: "socket" } });
  });

  it("a secret summary value is masked", () => {
    const record: InstanceRecord = { id: "r", connection: {}, channel: { settingsByProvider: { nostr: { privateKey: "nsec1abcdefghijklmnop" } } } };
    expect(overview_cards(record, {})[0]!.summary).toEqual({ label: "catalog.channel_provider.nostr.field.privatekey.label", value: "nsec...mnop" });
  });

  it.each([
    ["no match key binds every linked agent", "", ["a", "b"]],
    ["a binding containing the key", "room", ["a"]],
    ["the key containing a binding", "xx-room-42-yy", ["a"]],
  ])("bound agents: %s", (_, key, names) => {
    const agents = [agent("a", ["irc"], ["room-42", "*"]), agent("b", ["irc"], ["other"]), agent("c", ["slack"], [])];
    expect(bound_agents(agents, "irc", key)).toEqual(names);
  });
});

describe("WhatsApp QR", () => {
  it("starts with the plugin, shows only an image address, and waits at once", async () => {
    const { context, calls } = setup((command) => {
      if (command === "start_tessoran_channel_qr_login") return { qrDataUrl: "data:image/png;base64,AAA", sessionKey: "k1", message: "Scan it" };
      if (command === "wait_tessoran_channel_qr_login") return new Error("gateway timeout after 120000ms");
      return null;
    }, { channel: "whatsapp", remote: true });
    await start_qr_login(context);
    expect(calls().map(([c, r]) => [c, r])).toEqual([
      ["prepare_tessoran_runtime", { ensureGateway: false, remote: REMOTE }],
      ["prepare_tessoran_provider", { providerId: "whatsapp", pluginId: "whatsapp", remote: REMOTE }],
      ["start_tessoran_channel_qr_login", { providerId: "whatsapp", force: false, timeoutMs: 35000, remote: REMOTE }],
      ["wait_tessoran_channel_qr_login", { providerId: "whatsapp", sessionKey: "k1", timeoutMs: 120000, remote: REMOTE }],
    ]);
    const qr = context.logins.get().qr;
    expect(qr).toMatchObject({ status: "idle", image: "data:image/png;base64,AAA", sessionKey: "k1" });
    expect(en(qr.message)).toMatch(/^QR generated successfully\. WhatsApp has not confirmed the scan yet\./);
  });

  it("never keeps a QR address that is not an image", async () => {
    const { context } = setup((command) => (command === "start_tessoran_channel_qr_login" ? { qrDataUrl: "javascript:alert(1)", sessionKey: "k", message: "" } : { connected: false, message: "" }), { channel: "whatsapp" });
    await start_qr_login(context);
    expect(context.logins.get().qr.image).toBe("");
  });

  it.each([
    ["connected: saves the channel", { connected: true, message: "Linked" }, "success", "Linked", "", ["wait_tessoran_channel_qr_login", "save_tessoran_channel_config"]],
    ["not yet: idle with the fixed text", { connected: false, message: "" }, "idle", "Waiting for QR scan...", "k1", ["wait_tessoran_channel_qr_login"]],
    ["another failure: cleaned, session dropped", new Error("\u001b[31m[plugins] loaded\ntessoran gateway call web.login\nlogin refused\u001b[0m"), "error", "login refused", "", ["wait_tessoran_channel_qr_login"]],
  ])("Check Binding, %s", async (_, waitAnswer, status, message, sessionKey, commands) => {
    const { context, commands: sent } = setup((command) => (command === "wait_tessoran_channel_qr_login" ? waitAnswer : { configPath: "/c" }), { channel: "whatsapp" });
    context.logins.update((state) => ({ ...state, qr: { ...state.qr, sessionKey: "k1" } }));
    await wait_qr_login(context);
    expect(context.logins.get().qr).toMatchObject({ status, sessionKey });
    expect(en(context.logins.get().qr.message)).toBe(message);
    expect(sent()).toEqual(commands);
  });

  it("cleaning leaves the raw text when nothing else is left", () => {
    expect(clean_gateway_error("[plugins] x\n  ")).toBe("[plugins] x\n  ");
  });
});

describe("Weixin login", () => {
  const LINK = "https://liteapp.weixin.qq.com/q/AbC123?x=1";

  it.each([
    [`scan: ${LINK} now`, LINK],
    [`"HTTPS://LITEAPP.WEIXIN.QQ.COM/q/zz"`, "HTTPS://LITEAPP.WEIXIN.QQ.COM/q/zz"],
    ["https://evil.example/q/zz", null],
  ])("QR link of %j", (line, link) => {
    expect(weixin_qr_link(line)).toBe(link);
  });

  it("draws the QR of a web link only, and drops a drawing the next link overtook", async () => {
    vi.useRealTimers();
    expect(await draw_login_qr(LINK)).toMatch(/^data:image\/png;base64,/);
    expect(await draw_login_qr("javascript:alert(1)")).toBe("");
    const logins = create_login_store("tessoran-weixin");
    const stop = follow_login_link(logins);
    const set = (loginLink: string) => logins.update((state) => ({ ...state, login: { ...state.login, loginLink } }));
    set(LINK);
    set(`${LINK}2`);
    await vi.waitFor(() => expect(logins.get().login.qrImage).not.toBe(""));
    const second = await draw_login_qr(`${LINK}2`);
    expect(logins.get().login.qrImage).toBe(second);
    stop();
  });

  it("on this machine: logout, prepare, plugin, session; lines before the script's start are not shown; success saves", async () => {
    let polls = 0;
    const harness = setup(async (command) => {
      if (command === "start_weixin_inline_login") return { sessionId: "weixin-inline-1", providerId: "tessoran-weixin", message: "" };
      if (command === "get_weixin_inline_login_status") {
        polls += 1;
        return polls < 3 ? { logs: "", loginUrl: LINK, message: "等待连接结果", finished: false, success: false } : { logs: "ok", loginUrl: "", message: "登录成功", finished: true, success: true };
      }
      if (command === "prepare_tessoran_provider") {
        take_plugin_log(harness.context, { scriptId: "install_weixin_channel", targetOs: "linux", stream: "stdout", line: "early line" });
        take_plugin_log(harness.context, { scriptId: "install_weixin_channel", targetOs: "linux", stream: "system", line: "Starting install_weixin_channel" });
        take_plugin_log(harness.context, { scriptId: "install_weixin_channel", targetOs: "linux", stream: "stdout", line: "npm install done" });
        take_plugin_log(harness.context, { scriptId: "other", targetOs: "linux", stream: "stdout", line: "not ours" });
        expect(harness.context.logins.get().login.console).toBe("Starting install_weixin_channel\nnpm install done");
        return null;
      }
      if (command === "save_tessoran_channel_config") return { configPath: "/w.json" };
      return null;
    }, { channel: "tessoran-weixin" });
    await run_selected_channel_manual_login(harness.context);
    await vi.runAllTimersAsync();
    expect(harness.commands()).toEqual([
      "logout_tessoran_channel", "prepare_tessoran_runtime", "prepare_tessoran_provider", "start_weixin_inline_login",
      "get_weixin_inline_login_status", "get_weixin_inline_login_status", "get_weixin_inline_login_status", "save_tessoran_channel_config",
    ]);
    expect(harness.calls()[3]![1]).toEqual({ providerId: "tessoran-weixin", instanceScope: "rec-1" });
    const login = harness.context.logins.get().login;
    expect(login).toMatchObject({ status: "success", saved: true });
    expect(en(login.message)).toBe("Configuration saved · Saved to Tessoran config: /w.json");
  });

  it.each([
    ["  ", ""],
    ["... 等待连接结果 ...", "Waiting for connection result..."],
    ["Waiting For Connection Result", "Waiting for connection result..."],
    ["与微信连接成功", "Connected to Weixin successfully."],
    ["Binding successful!", "Connected to Weixin successfully."],
    [" anything else ", "anything else"],
  ])("Weixin status text of %j", (line, shown) => {
    expect(en(weixin_status_text(line))).toBe(shown);
  });

  it("a plugin log line with the QR link sets the link; a success line marks the attempt connected and stops listening", () => {
    const { context } = setup(() => null, { channel: "tessoran-weixin" });
    Object.assign(context.markers, { attempt: 1, listening: true });
    const line = (stream: "stdout" | "stderr" | "system", text: string) =>
      take_plugin_log(context, { scriptId: "install_weixin_channel", targetOs: "linux", stream, line: text });
    line("system", "Starting install_weixin_channel");
    line("stdout", `Scan: ${LINK} .`);
    expect(context.logins.get().login).toMatchObject({ loginLink: LINK, pluginInstalling: false });
    line("stderr", "npm warn deprecated");
    expect(en(context.logins.get().login.message)).toBe("npm warn deprecated");
    line("stdout", "登录成功");
    expect(context.markers).toMatchObject({ connected: true, listening: false });
    line("stdout", "after the success");
    expect(context.logins.get().login.console.split("\n")).toHaveLength(4);
    for (let i = 0; i < 100; i += 1) take_plugin_log({ ...context, markers: { ...context.markers, listening: true } }, { scriptId: "install_weixin_channel", targetOs: "linux", stream: "stdout", line: `l${i}` });
    expect(context.logins.get().login.console.split("\n")).toHaveLength(80);
  });

  it("a local Windows target leaves the plugin to the session", async () => {
    const harness = setup((command) => (command === "start_weixin_inline_login" ? { sessionId: "s", message: "" } : new Error("stop")), { channel: "tessoran-weixin", localWindows: true });
    await run_selected_channel_manual_login(harness.context);
    expect(harness.commands()).not.toContain("prepare_tessoran_provider");
  });

  it("success without fresh output is an error and leaves the channel pending", async () => {
    const harness = setup(() => ({ logs: "", loginUrl: null, message: "", finished: true, success: true }), { channel: "tessoran-weixin" });
    harness.context.markers.attempt = 1;
    harness.context.markers.sessionId = "s";
    await poll_weixin_inline_login(harness.context, "s", "tessoran-weixin", "rec-1", 1);
    expect(harness.context.logins.get().login.status).toBe("error");
    expect(en(harness.context.logins.get().login.message)).toMatch(/^Tessoran did not emit fresh Weixin login output/);
    expect(harness.form.get().providerStatus["tessoran-weixin"]).toBe("pending");
  });

  it("stops at 600 polls with the time-out text", async () => {
    const harness = setup(() => ({ logs: "", loginUrl: null, message: "", finished: false, success: false }), { channel: "tessoran-weixin" });
    Object.assign(harness.context.markers, { attempt: 1, sessionId: "s" });
    const done = poll_weixin_inline_login(harness.context, "s", "tessoran-weixin", "rec-1", 1);
    await vi.runAllTimersAsync();
    await done;
    expect(harness.commands()).toHaveLength(600);
    expect(en(harness.context.logins.get().login.message)).toBe("Weixin login is taking longer than expected. You can wait a little longer or use the fallback terminal command below.");
  });

  it.each([
    ["a newer attempt", (m: { attempt: number }) => (m.attempt = 2)],
    ["a replaced session", (m: { sessionId: string }) => (m.sessionId = "newer")],
  ])("an answer after %s changes nothing", async (_, supersede) => {
    let release: (value: unknown) => void = () => undefined;
    let polls = 0;
    const harness = setup(
      () => (++polls === 1 ? { logs: "", loginUrl: LINK, message: "first", finished: false, success: false } : new Promise((resolve) => (release = resolve))),
      { channel: "tessoran-weixin" },
    );
    Object.assign(harness.context.markers, { attempt: 1, sessionId: "s" });
    const done = poll_weixin_inline_login(harness.context, "s", "tessoran-weixin", "rec-1", 1);
    await vi.advanceTimersByTimeAsync(1000);
    supersede(harness.context.markers as never);
    release({ logs: "late", loginUrl: "", message: "登录成功", finished: true, success: true });
    await vi.runAllTimersAsync();
    await done;
    expect(harness.context.logins.get().login.console).toBe("");
    expect(harness.commands()).not.toContain("save_tessoran_channel_config");
  });

  it("a terminal login reports the command's outcome; a failure marks the channel", async () => {
    const harness = setup((command) => (command === "run_tessoran_channel_login" ? { success: false, message: "terminal closed" } : null), { channel: "zalouser", remote: true });
    await run_selected_channel_manual_login(harness.context);
    expect(harness.calls().map(([c]) => c)).toEqual(["prepare_tessoran_runtime", "prepare_tessoran_provider", "run_tessoran_channel_login"]);
    expect(harness.calls()[2]![1]).toEqual({ providerId: "zalouser", remote: REMOTE });
    expect(harness.context.logins.get().login.status).toBe("error");
    expect(harness.form.get().providerStatus.zalouser).toBe("error");
  });
});
