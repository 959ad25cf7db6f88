import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { find_model_provider, find_auth_option } from "../catalog/model-providers";
import { draw_phrase } from "../common/phrase";
import { create_store } from "../common/store";
import { translate } from "../i18n/translate";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { apply_model_settings, build_models_request, save_primary_model_choice, type ModelContext } from "./apply";
import { panel_lines, run_model_auth_login_flow, submit_login_input } from "./login-flow";
import { model_provider_cards } from "./tab-cards";
import { IDLE_LOGIN, current_primary, fill_from_record, model_login_spec, model_reference, tunnel_port, type LoginState } from "./model-form";
import {
  add_custom_model,
  choose_auth_option,
  choose_model_provider,
  current_provider_form,
  set_model_form_field,
  start_model_form,
  type ModelFormState,
} from "../steps";

const en = (phrase: Parameters<typeof draw_phrase>[0]) => draw_phrase(phrase, (t) => translate(t, "en-US"));
const option = (providerId: string, optionId: string) => find_auth_option(find_model_provider(providerId), optionId);
const REMOTE = { host: "10.0.0.5", port: 22, username: "u", authMethod: "password", password: "pw" };

type Answer = (command: string, request: Record<string, unknown>) => unknown;

function setup(answer: Answer, { installType = "local", record }: { installType?: string; record?: InstanceRecord } = {}) {
  const bridge = new FakeBridge(async (command, args) => {
    const result = answer(command, (args?.request ?? {}) as Record<string, unknown>);
    if (result instanceof Error) throw result.message;
    return result;
  });
  install(bridge);
  instance_records.update(() => (record ? [record] : []));
  const form = create_store<ModelFormState>(start_model_form());
  const loginStore = create_store<LoginState>(IDLE_LOGIN);
  const closed = vi.fn();
  const context: ModelContext = {
    form,
    login: loginStore,
    installType: () => installType,
    target: () => (installType === "vps" ? REMOTE : undefined),
    openRecord: () => (record ? instance_records.get().find((r) => r.id === record.id) : undefined),
    closeDialog: closed,
    now: () => 1000,
  };
  const commands = () => bridge.calls.map((call) => call.command);
  const requests = (name: string) =>
    bridge.calls.filter((call) => call.command === name).map((call) => (call.args as { request: unknown }).request);
  return { bridge, form, login: loginStore, context, closed, commands, requests };
}

const set_credential = (state: ModelFormState, value: string) => set_model_form_field(state, "credential", value);
const choose = (state: ModelFormState, providerId: string, optionId?: string) => {
  const chosen = choose_model_provider(state, providerId);
  return optionId ? choose_auth_option(chosen, optionId) : chosen;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  install(undefined);
});

describe("derived values", () => {
  it.each([
    ["api key: no login", "openai", "api-key", null],
    ["browser login", "openai-codex", "oauth", { providerId: "openai-codex", loginMode: "provider", expectedAuthMode: "oauth" }],
    ["device login with method", "qwen-portal", "oauth", { providerId: "qwen-portal", methodId: "device", loginMode: "provider", expectedAuthMode: "oauth" }],
    ["github device login", "github-copilot", "github-device-login", { providerId: "github-copilot", loginMode: "github-copilot", expectedAuthMode: "token" }],
  ])("login spec: %s", (_, providerId, optionId, expected) => {
    expect(model_login_spec(find_model_provider(providerId), option(providerId, optionId))).toEqual(expected);
  });

  it.each([
    ["remote browser login: the option's port", "vps", "openai-codex", "oauth", REMOTE, 1455],
    ["this machine: none", "local", "openai-codex", "oauth", undefined, null],
    ["remote without host: none", "vps", "openai-codex", "oauth", { host: " " }, null],
    ["remote device login: none", "vps", "qwen-portal", "oauth", REMOTE, null],
    ["remote github login: none", "vps", "github-copilot", "github-device-login", REMOTE, null],
  ])("tunnel port: %s", (_, installType, providerId, optionId, target, expected) => {
    const chosen = option(providerId, optionId);
    expect(tunnel_port(installType, chosen, model_login_spec(find_model_provider(providerId), chosen), target)).toBe(expected);
  });

  it.each([
    ["the stored reference", { defaultModelRef: " openai/gpt-5 ", provider: "x", selectedModelIds: ["y"] }, "openai/gpt-5"],
    ["provider and first non-blank id", { provider: "openai", selectedModelIds: [" ", "gpt-5"] }, "openai/gpt-5"],
    ["the first cached provider with models", { cachedProviders: [{ providerId: "a", hasCredential: false, selectedModelIds: [] }, { providerId: "b", hasCredential: true, selectedModelIds: ["m"] }] }, "b/m"],
    ["nothing", {}, ""],
  ])("current primary: %s", (_, models, expected) => {
    expect(current_primary(models)).toBe(expected);
  });

  it.each([
    ["an alias reference of the same model stays", "modelstudio", "qwen3", "bailian/qwen3", "bailian/qwen3"],
    ["an override id counts as the provider's", "minimax", "MiniMax-M2.5", "minimax-portal/MiniMax-M2.5", "minimax-portal/MiniMax-M2.5"],
    ["another model: the plain reference", "modelstudio", "qwen3", "bailian/other", "modelstudio/qwen3"],
    ["another provider: the plain reference", "openai", "gpt-5", "anthropic/gpt-5", "openai/gpt-5"],
  ])("model reference: %s", (_, providerId, modelId, against, expected) => {
    expect(model_reference(providerId, modelId, against)).toBe(expected);
  });
});

describe("filling the form from the record", () => {
  it.each([
    ["mode and env var pick the option", { provider: "minimax", authMode: "oauth", envVar: "" }, "global-oauth"],
    ["env var in any case", { provider: "moonshot", authMode: "api-key", envVar: "moonshot_api_key" }, "global-api-key"],
    ["unknown env var: first of the mode", { provider: "minimax", authMode: "api-key", envVar: "NOPE" }, "global-api-key"],
    ["unknown mode: the default option", { provider: "minimax", authMode: "token" }, "global-api-key"],
  ])("fill from record: %s", (_, models, optionId) => {
    const state = fill_from_record(start_model_form(), { id: "r", connection: {}, models: { ...models, apiKey: "k", selectedModelIds: [], providerStatus: { [models.provider]: "error" } } });
    expect(current_provider_form(state)).toMatchObject({ authOptionId: optionId, credential: "k" });
    expect(state.selectedModelIds.length).toBeGreaterThan(0);
    expect(state.providerStatus[models.provider]).toBe("error");
    expect(state.providerStatus.openai).toBe("pending");
  });
});

describe("apply_model_settings", () => {
  const record: InstanceRecord = { id: "r1", installType: "local", connection: {}, models: { provider: "openai", providerStatus: {} } };

  it("on this machine: prepare, provider plugin, login check, save; the record takes the result", async () => {
    const { form, context, commands, requests, closed } = setup(
      (command) => (command === "check_model_auth_status" ? { verified: true } : command === "save_tessoran_models_config" ? { configPath: "/h/.tessoran/tessoran.json" } : command.startsWith("load_") ? { configExists: false } : null),
      { record },
    );
    form.update((state) => choose(state, "minimax", "cn-oauth"));
    await apply_model_settings(context, { closeDialog: true });
    expect(commands()).toEqual([
      "prepare_tessoran_runtime",
      "prepare_tessoran_provider",
      "check_model_auth_status",
      "save_tessoran_models_config",
      "load_tessoran_local_setup_snapshot",
    ]);
    expect(requests("prepare_tessoran_runtime")).toEqual([{ ensureGateway: false }]);
    expect(requests("prepare_tessoran_provider")).toEqual([{ providerId: "minimax", pluginId: "minimax-portal-auth" }]);
    expect(requests("check_model_auth_status")).toEqual([{ providerId: "minimax-portal", expectedAuthMode: "oauth" }]);
    expect(requests("save_tessoran_models_config")[0]).toEqual({
      providerId: "minimax-portal",
      providerLabel: "catalog.model_provider.minimax.label",
      authMode: "oauth",
      baseUrl: "https://api.minimaxi.com/anthropic",
      apiAdapter: "anthropic-messages",
      writeProviderConfig: true,
      models: [
        { id: "MiniMax-M2.5", name: "MiniMax-M2.5" },
        { id: "MiniMax-M2.5-highspeed", name: "MiniMax-M2.5-highspeed" },
        { id: "MiniMax-VL-01", name: "MiniMax-VL-01" },
      ],
    });
    expect(form.get().applyStatus).toBe("success");
    expect(form.get().applyMessage).toBe("Saved to Tessoran config: /h/.tessoran/tessoran.json");
    expect(closed).toHaveBeenCalledOnce();
    // The snapshot said "no configuration" and was merged after; the apply's own entries were set before it.
    expect(form.get().providerStatus.minimax).toBe("success");
  });

  it("on a cloud server: no preparation, the target goes to the check and the save", async () => {
    const { form, context, commands, requests } = setup((command) =>
      command === "check_model_auth_status" ? { verified: true } : { configPath: "/remote/tessoran.json" },
    { installType: "vps" });
    form.update((state) => choose(state, "openai-codex"));
    await apply_model_settings(context, { closeDialog: false });
    expect(commands()).toEqual(["check_model_auth_status", "save_tessoran_models_config"]);
    expect(requests("check_model_auth_status")[0]).toMatchObject({ remote: REMOTE });
    expect(requests("save_tessoran_models_config")[0]).toMatchObject({ providerId: "openai-codex", remote: REMOTE });
  });

  it.each([
    ["a required credential left blank", "kimi-coding", undefined, "", {}, "Credential is required for this provider.", []],
    ["a login not verified", "openai-codex", undefined, "", { check_model_auth_status: { verified: false } }, "OAuth not completed yet. Please finish authorization and try again.", ["prepare_tessoran_runtime", "check_model_auth_status"]],
    ["a failing check with an empty text", "openai-codex", undefined, "", { check_model_auth_status: new Error("") }, "Tessoran CLI is not available. Please install it first.", ["prepare_tessoran_runtime", "check_model_auth_status"]],
    ["a failing preparation", "kimi-coding", undefined, "sk", { prepare_tessoran_runtime: new Error("node missing") }, "Failed to prepare Tessoran runtime. node missing", ["prepare_tessoran_runtime"]],
    ["a failing save", "kimi-coding", undefined, "sk", { save_tessoran_models_config: new Error("disk full") }, "Failed to apply model settings. disk full", ["prepare_tessoran_runtime", "save_tessoran_models_config"]],
  ])("fails on %s; the provider and the record say error", async (_, providerId, optionId, credential, answers, message, calls) => {
    const { form, context, commands } = setup((command) => (answers as Record<string, unknown>)[command] ?? null, { record });
    form.update((state) => set_credential(choose(state, providerId, optionId), credential));
    await apply_model_settings(context, { closeDialog: true });
    expect(form.get().applyMessage).toBe(message);
    expect(commands()).toEqual(calls);
    expect(form.get().providerStatus[providerId]).toBe("error");
    expect(instance_records.get()[0]!.models).toMatchObject({ provider: providerId, providerStatus: { [providerId]: "error" } });
  });

  it("without a selected model it fails before any call", async () => {
    const { form, context, commands } = setup(() => null);
    form.update((state) => ({ ...choose(state, "ollama"), selectedModelIds: [] }));
    await apply_model_settings(context, { closeDialog: false });
    expect(form.get().applyMessage).toBe("Select at least one model before applying settings.");
    expect(commands()).toEqual([]);
  });

  it.each([
    ["nothing to write: false, no extras", "ollama", "none", "", "", { writeProviderConfig: false }],
    ["an env var writes the provider", "kimi-coding", "api-key", "sk", "https://api.kimi.com/coding/", { writeProviderConfig: true, envVar: "KIMI_API_KEY", credential: "sk" }],
    ["extras of the option are sent", "minimax", "global-api-key", "sk", "x", { providerConfigExtras: { authHeader: true } }],
  ])("request: %s", (_, providerId, optionId, credential, baseUrl, expected) => {
    const provider = find_model_provider(providerId);
    const request = build_models_request(provider, option(providerId, optionId), { authOptionId: optionId, credential, baseUrl, customModelId: "", customModelName: "" }, [], undefined);
    expect(request).toMatchObject(expected);
    if (!("providerConfigExtras" in expected)) expect(request).not.toHaveProperty("providerConfigExtras");
    if (!baseUrl) expect(request).not.toHaveProperty("baseUrl");
  });

  it("a custom model is saved with its id as its name; the record keeps the catalog id and the default reference", async () => {
    const { form, context, requests } = setup((command) => (command === "save_tessoran_models_config" ? { configPath: "/c" } : { configExists: false }), { record });
    form.update((state) => add_custom_model(set_model_form_field(set_model_form_field(set_credential(choose(state, "custom-provider"), "sk-x"), "customModelId", "m1"), "customModelName", "Shown")));
    form.update((state) => ({ ...state, selectedModelIds: ["m1", "your-model-id"] }));
    await apply_model_settings(context, { closeDialog: false });
    expect(requests("save_tessoran_models_config")[0]).toMatchObject({
      models: [{ id: "your-model-id", name: "your-model-id" }, { id: "m1", name: "m1" }],
      writeProviderConfig: true,
      baseUrl: "http://localhost:4000/v1",
    });
  });
});

describe("save_primary_model_choice", () => {
  const vps: InstanceRecord = {
    id: "r2",
    installType: "vps",
    connection: { host: "10.0.0.5", sshPort: 22, username: "u", authMethod: "password", password: "pw" },
    models: { defaultModelRef: "openai/gpt-5" },
  };

  it("saves a different pending default to the record's server and keeps it", async () => {
    const { form, context, requests } = setup((command) => (command === "save_tessoran_primary_model" ? { configPath: "/r/t.json" } : new Error("no snapshot")), { record: vps, installType: "vps" });
    await save_primary_model_choice(context, "openai/gpt-5");
    expect(requests("save_tessoran_primary_model")).toEqual([]);
    await save_primary_model_choice(context, "anthropic/claude");
    expect(requests("save_tessoran_primary_model")).toEqual([{ primaryModelRef: "anthropic/claude", remote: REMOTE }]);
    expect(form.get().applyMessage).toBe("Updated default model in Tessoran config: /r/t.json");
    expect(instance_records.get()[0]!.models).toMatchObject({ defaultModelRef: "anthropic/claude", lastRefreshedAt: 1000 });
  });

  it("a failure says so and leaves the record", async () => {
    const { form, context } = setup(() => new Error("locked"), { record: vps, installType: "vps" });
    await save_primary_model_choice(context, "anthropic/claude");
    expect(form.get().applyMessage).toBe("Failed to update default model: locked");
    expect(instance_records.get()[0]!.models?.defaultModelRef).toBe("openai/gpt-5");
  });
});

describe("run_model_auth_login_flow", () => {
  type Status = Partial<{ status: string; message: string; loginUrl: string; verificationUri: string; userCode: string; awaitingInput: boolean; inputPrompt: string; success: boolean; finished: boolean }>;

  function login(providerId: string, statuses: (poll: number) => Status, verified: (check: number) => boolean, installType = "local") {
    let polls = 0;
    let checks = 0;
    const harness = setup(
      (command) => {
        if (command === "start_model_auth_login_session") return { sessionId: "model-auth-1", message: "" };
        if (command === "get_model_auth_login_session_status") return { status: "running", message: "", ...statuses(++polls) };
        if (command === "check_model_auth_status") return { verified: verified(++checks) };
        return null;
      },
      { installType },
    );
    harness.form.update((state) => choose(state, providerId));
    const opened = () => harness.bridge.shellCalls.filter((call) => call.facility === "opener.open_url").map((call) => call.args?.url);
    return { ...harness, opened, counts: () => ({ polls, checks }) };
  }

  it("opens each new web address once, never another scheme, and verifies after success", async () => {
    const flow = login("openai-codex", (poll) =>
      poll < 3
        ? { loginUrl: poll === 1 ? "javascript:alert(1)" : "https://auth.example/authorize?x=1", message: "Open: https://auth.example/authorize?x=1" }
        : { finished: true, success: true },
    (check) => check === 2);
    const done = run_model_auth_login_flow(flow.context);
    await vi.runAllTimersAsync();
    await done;
    expect(flow.opened()).toEqual(["https://auth.example/authorize?x=1"]);
    expect(flow.login.get().status).toBe("success");
    expect(flow.form.get().providerStatus["openai-codex"]).toBe("success");
    expect(flow.requests("start_model_auth_login_session")).toEqual([{ providerId: "openai-codex", loginMode: "provider" }]);
    const shown = en(flow.login.get().message);
    expect(shown).toBe("OAuth login verified.");
  });

  it("a device login shows its code; the panel hides address and code lines in both languages", async () => {
    const flow = login("qwen-portal", (poll) => (poll === 1 ? { verificationUri: "https://chat.example/device", userCode: "AB-12", message: "\u001b[32mwaiting\u001b[0m" } : {}), () => false);
    void run_model_auth_login_flow(flow.context);
    await vi.advanceTimersByTimeAsync(0);
    const login_state = flow.login.get();
    expect(login_state).toMatchObject({ userCode: "AB-12", status: "running" });
    for (const language of ["en-US", "zh-CN"] as const) {
      const drawn = draw_phrase(login_state.message, (t) => translate(t, language));
      expect(panel_lines(login_state, drawn, (t) => translate(t, language))).toEqual([
        language === "en-US" ? "Finish authorization in your browser." : "请在浏览器完成授权。",
        "waiting",
      ]);
    }
  });

  it("a token login that already verifies while waiting succeeds early and completes the session once", async () => {
    const flow = login("github-copilot", () => ({ status: "waiting", userCode: "X" }), () => true);
    const done = run_model_auth_login_flow(flow.context);
    await vi.runAllTimersAsync();
    await done;
    expect(flow.login.get().status).toBe("success");
    expect(flow.requests("complete_model_auth_login_session")).toEqual([
      { sessionId: "model-auth-1", success: true, message: "Model auth login verified by Tessoran Studio." },
    ]);
  });

  it.each([
    ["a finished login that never verifies: 45 checks", "local", { finished: true, success: true }, { polls: 1, checks: 45 }, 44 * 2000],
    ["with a tunnel port: 120 checks", "vps", { finished: true, success: true }, { polls: 1, checks: 120 }, 119 * 2000],
    ["a session that never ends: 120 polls", "local", {}, { polls: 120, checks: 0 }, 119 * 1500],
    ["with a tunnel port: 180 polls", "vps", {}, { polls: 180, checks: 0 }, 179 * 1500],
  ])("%s, then not completed", async (_, installType, status, counts, elapsed) => {
    const flow = login("openai-codex", () => status, () => false, installType);
    const started = Date.now();
    const done = run_model_auth_login_flow(flow.context);
    await vi.runAllTimersAsync();
    await done;
    expect(flow.counts()).toEqual(counts);
    expect(Date.now() - started).toBe(elapsed);
    expect(en(flow.login.get().message)).toBe("OAuth not completed yet. Please finish authorization and try again.");
    expect(flow.form.get().providerStatus["openai-codex"]).toBe("error");
    if (installType === "vps") expect(flow.requests("start_model_auth_login_session")[0]).toMatchObject({ remoteTunnelPort: 1455, remote: REMOTE });
  });

  it("a session that fails shows its message", async () => {
    const flow = login("openai-codex", () => ({ finished: true, success: false, message: "denied" }), () => true);
    await run_model_auth_login_flow(flow.context);
    expect(en(flow.login.get().message)).toBe("denied");
  });

  it("submits the trimmed input and keeps the field", async () => {
    const flow = login("openai-codex", () => ({ awaitingInput: true }), () => false);
    void run_model_auth_login_flow(flow.context);
    await vi.advanceTimersByTimeAsync(0);
    flow.login.update((state) => ({ ...state, input: "  http://localhost:1455/cb?code=1  " }));
    await submit_login_input(flow.context);
    expect(flow.requests("submit_model_auth_login_session_input")).toEqual([{ sessionId: "model-auth-1", input: "http://localhost:1455/cb?code=1" }]);
    expect(flow.login.get()).toMatchObject({ awaitingInput: false, input: "  http://localhost:1455/cb?code=1  " });
    expect(en(flow.login.get().message)).toBe("Authorization callback submitted. Waiting for Tessoran to finish login...");
  });
});

describe("Models tab cards", () => {
  it("sorts by shown label, names unknown providers by their id, marks ACTIVE, DEFAULT and the pending choice", () => {
    const models = {
      defaultModelRef: "bailian/qwen3-max",
      cachedProviders: [
        { providerId: "openai", hasCredential: true, selectedModelIds: ["gpt-5.4"] },
        { providerId: "my_own-llm", hasCredential: false, selectedModelIds: ["m1"], baseUrl: "http://x" },
        { providerId: "modelstudio", hasCredential: true, selectedModelIds: ["qwen3-max", "qwen-plus"] },
      ],
    };
    const cards = model_provider_cards(models, "modelstudio/qwen-plus", { "bailian/qwen3-max": "Qwen3 Max (runtime)" }, (t) => translate(t, "en-US"));
    expect(cards.map((card) => [card.providerId, card.label, card.active])).toEqual([
      ["modelstudio", "catalog.model_provider.modelstudio.label", true],
      ["my_own-llm", "My Own Llm", false],
      ["openai", "catalog.model_provider.openai.label", false],
    ]);
    expect(cards[0]!.tags).toEqual([
      { modelId: "qwen3-max", reference: "bailian/qwen3-max", name: "Qwen3 Max (runtime)", isDefault: true, chosen: false },
      { modelId: "qwen-plus", reference: "modelstudio/qwen-plus", name: expect.any(String), isDefault: false, chosen: true },
    ]);
    expect(cards[1]).toMatchObject({ docsUrl: null, baseUrl: "http://x" });
  });
});
