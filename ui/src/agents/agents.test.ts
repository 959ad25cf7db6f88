import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AgentListItem } from "../api";
import { app_state, initial_app_state } from "../app/app-state";
import { draw_phrase, type PhrasePart } from "../common/phrase";
import { load_ui_messages, translate } from "../i18n/translate";
import type { UiLanguage } from "../i18n/language";
import { instance_records } from "../store";
import type { AgentEntry, InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { begin_new_generation, load_mark } from "../workspace/tab-registry";
import {
  NO_RULES_BINDING,
  agent_paths,
  agent_setting_text,
  agent_slug,
  binding_chips,
  build_agent_save,
  channel_bound_agents,
  channel_identifier,
  channel_label,
  configured_channels,
  create_form,
  edit_form,
  edit_record_agents,
  identity_text,
  merge_runtime_agent,
  model_provider_label,
  proposed_agent_name,
} from "./agent-rules";
import {
  agents_state,
  ask_delete_agent,
  confirm_delete_agent,
  current_agents,
  load_agents,
  open_add_agent,
  open_edit_agent,
  reset_agents,
  set_form_field,
  submit_agent,
} from "./agents-state";

const NOW = 1_767_225_600_000;
const CARD = { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" };

function agent(name: string, extra: Partial<AgentEntry> = {}): AgentEntry {
  return {
    id: `agent-${name}`,
    name,
    appellation: name,
    role: "Agent",
    identity: "",
    channelProvider: "none",
    linkedChannelProviderIds: [],
    channelBindings: [NO_RULES_BINDING],
    modelProvider: "none",
    modelIds: [],
    workspace: "~/.tessoran/workspace",
    agentDir: `~/.tessoran/agents/${name}`,
    isolated: false,
    status: "ready",
    source: "custom",
    ...extra,
  };
}

function record(extra: Partial<InstanceRecord> = {}): InstanceRecord {
  return { id: "rec-local-1234", installType: "local", card: CARD, connection: {}, ...extra };
}

function item(id: string, extra: Partial<AgentListItem> = {}): AgentListItem {
  return { id, workspace: "", agentDir: "", model: null, modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [], ...extra };
}

const en = (text: string) => translate(text, "en-US");
const part = (value: PhrasePart, language: UiLanguage = "en-US") => ("key" in value ? translate(value.key, language) : value.text);

beforeEach(async () => {
  await load_ui_messages("en-US");
  await load_ui_messages("zh-CN");
});

describe("names, slugs and paths", () => {
  it.each([
    ["Main Researcher", "main-researcher"],
    ["  --Data__Bot!! v2--", "data__bot-v2"],
    ["a - - b", "a-b"],
    ["研究助理", `agent-${NOW}`],
    ["", `agent-${NOW}`],
  ])("the slug of %j is %j", (name, slug) => {
    expect(agent_slug(name, NOW)).toBe(slug);
  });

  it("an independent agent gets its own workspace; the directory always follows the slug", () => {
    expect(agent_paths("Main Researcher", true)).toMatchObject({
      workspace: "~/.tessoran/workspace/agents/main-researcher",
      agentDir: "~/.tessoran/agents/main-researcher/agent",
    });
    expect(agent_paths("Main Researcher", false).workspace).toBe("~/.tessoran/workspace");
  });

  it.each([
    ["no title, agent and agent-2 taken", undefined, ["agent", " Agent-2 "], "agent-3"],
    ["the title's slug", "Research Lead", ["main"], "research-lead"],
    ["a title without a-z or 0-9", "研究助理", [], `agent-${NOW}`],
    ["the title's slug taken in another case", "Writer", ["WRITER"], "writer-2"],
  ])("Add Agent proposes a free name: %s", (_, title, names, proposed) => {
    const r = record({ role: { title }, agents: names.map((name) => agent(name)) });
    expect(proposed_agent_name(r, NOW)).toBe(proposed);
  });

  it("a record without agents counts its default agent main as taken", () => {
    expect(proposed_agent_name(record({ role: { title: "main" } }), NOW)).toBe("main-2");
  });
});

describe("merging the runtime's list with the record", () => {
  it.each([
    ["provider and model from model", { model: "openai/gpt-4o" }, "openai", ["gpt-4o"]],
    ["the answer's own parts win", { model: "x/y", modelProvider: " anthropic ", modelName: "claude" }, "anthropic", ["claude"]],
    ["no model at all", {}, "none", []],
    ["a model without provider", { model: "gpt-4o" }, "", ["gpt-4o"]],
  ])("%s", (_, fields, provider, models) => {
    const merged = merge_runtime_agent(item("writer", fields), record());
    expect(merged).toMatchObject({ modelProvider: provider, modelIds: models });
  });

  it("keeps what the record knew of an agent of the same name, but never its channel", () => {
    const known = agent("Writer", { id: "agent-writer-abcde", role: "Writes", identity: " Writes well ", isolated: true, channelProvider: "telegram", linkedChannelProviderIds: ["telegram"], channelBindings: ["telegram"] });
    const merged = merge_runtime_agent(item("writer", { workspace: " /w ", agentDir: "" }), record({ agents: [known] }));
    expect(merged).toEqual({
      ...known,
      name: "writer",
      identity: "Writes well",
      channelProvider: "none",
      linkedChannelProviderIds: [],
      channelBindings: ["telegram"],
      workspace: "/w",
      agentDir: "~/.tessoran/agents/writer",
    });
  });

  it("an unknown agent: routes make its bindings and identity; the default one takes the role title", () => {
    const r = record({ agents: [], role: { title: " Helper ", responsibilities: "Helps" } });
    expect(merge_runtime_agent(item("ops", { routes: [" telegram:1 ", ""] }), r)).toMatchObject({
      id: "runtime-ops",
      role: "Agent",
      identity: "telegram:1",
      channelBindings: ["telegram:1"],
      isolated: false,
      source: "custom",
    });
    expect(merge_runtime_agent(item("main", { isDefault: true }), r)).toMatchObject({ role: "Helper", identity: "Helps", channelBindings: [NO_RULES_BINDING], source: "default" });
    expect(merge_runtime_agent(item("main", { isDefault: true }), record({ agents: [] }))).toMatchObject({ role: "Assistant", identity: "Tessoran agent." });
  });
});

describe("card texts", () => {
  it.each([
    ["bindings", [" tg ", ""], ["tg"]],
    ["only main", ["Main", "main"], ["default (no explicit rules)"]],
    ["none", [], ["default (no explicit rules)"]],
  ])("routing chips: %s", (_, bindings, chips) => {
    expect(binding_chips(agent("a", { channelBindings: bindings })).map((chip) => part(chip))).toEqual(chips);
  });

  it.each<[string, Partial<AgentEntry>, UiLanguage, string]>([
    ["the default agent's identity", { source: "default", identity: " Plans " }, "en-US", "Plans"],
    ["the default agent's stored default, translated", { source: "default", identity: "Default Tessoran assistant agent." }, "zh-CN", "默认 Tessoran 助手 Agent。"],
    ["another agent's role", { role: " Writes " }, "en-US", "Writes"],
    ["no role", { role: " " }, "zh-CN", "未设置"],
  ])("Agent Setting: %s", (_, fields, language, shown) => {
    expect(part(agent_setting_text(agent("a", fields)), language)).toBe(shown);
  });

  it.each([
    ["a catalog provider", "openai", "OpenAI"],
    ["an unknown id, title-cased", "my-local_llm", "My Local Llm"],
    ["none", "none", "N/A"],
  ])("Model Provider: %s", (_, id, shown) => {
    expect(part(model_provider_label(agent("a", { modelProvider: id })))).toBe(shown);
  });
});

describe("channel labels and bound agents", () => {
  const bound = (bindings: string[], extra: Partial<AgentEntry> = {}) =>
    agent("Ops", { linkedChannelProviderIds: ["telegram"], channelBindings: bindings, ...extra });

  it.each<[string, AgentEntry, string, boolean]>([
    ["a binding containing the identifier", bound(["telegram:-100123"]), "-100123", true],
    ["a binding contained in the identifier", bound(["100"]), "-100123", true],
    ["the identifier is the channel id", bound(["anything"]), "TELEGRAM", true],
    ["only default bindings", bound(["main", "*", "Default", "default (no explicit rules)"]), "", false],
    ["a binding elsewhere", bound(["discord:9"]), "-100123", false],
    ["linked through channelProvider when the list is absent", bound(["-100123"], { linkedChannelProviderIds: undefined as unknown as string[], channelProvider: "telegram" }), "-100123", true],
    ["another channel", bound(["-100123"], { linkedChannelProviderIds: ["slack"] }), "-100123", false],
  ])("%s", (_, entry, identifier, isBound) => {
    expect(channel_bound_agents([entry, { ...entry, id: "x", name: " Ops " }], "telegram", identifier)).toEqual(isBound ? ["Ops"] : []);
  });

  it.each([
    ["a per-channel key first", "telegram", { username: "u", chatId: " -42 " }, "-42"],
    ["the first part of channels", "irc", { channels: " ,#b", nick: "n" }, "n"],
    ["channels' first part", "irc", { channels: "#a, #b" }, "#a"],
    ["an id key that is no secret", "zalo", { botToken: "t", apiKeyId: "k", profileId: "p7" }, "p7"],
    ["the fallback", "slack", {}, "slack-rec-loca"],
  ])("identifier: %s", (_, channel, settings, identifier) => {
    expect(channel_identifier(channel, settings, "rec-local-1234")).toBe(identifier);
  });

  it("joins the name, the identifier and the bound agents in each language", () => {
    const r = record({ channel: { provider: "telegram", settings: { chatId: "-100" } } });
    const agents = [bound(["-100"]), bound(["-100"], { id: "b", name: "Writer" })];
    expect(channel_label("telegram", r, { title: "News" }, agents, "en-US", en)).toBe("News（-100） - Bound to Ops, Writer");
    expect(channel_label("telegram", r, undefined, agents, "zh-CN", (text) => translate(text, "zh-CN"))).toBe("Telegram（-100） -绑定到Ops、Writer");
    expect(channel_label("discord", r, undefined, agents, "en-US", en)).toBe("Discord（discord-rec-loca）");
  });
});

describe("the dialog's choices", () => {
  const configured = record({
    models: { provider: "openai", selectedModelIds: [" gpt-4o ", "not-a-model", "o3"], providerStatus: { anthropic: "pending", openai: "success", nope: "success" } },
    channel: { providerStatus: { zzz: "success", slack: "success", telegram: "success" } },
  });

  it("Add Agent takes the first configured provider, its first model and the first configured channel", () => {
    expect(create_form(configured, NOW)).toMatchObject({ modelProvider: "openai", modelId: "gpt-4o", linkedChannelProviders: ["zzz"], isolated: true });
    expect(configured_channels(configured)).toEqual(["slack", "telegram", "zzz"]);
  });

  it("without configured providers nothing is chosen and the create sends no model", () => {
    const form = { ...create_form(record(), NOW), role: "r", appellation: "a", modelProvider: "openai", modelId: "gpt-4o" };
    expect(create_form(record(), NOW)).toMatchObject({ modelProvider: "", modelId: "", linkedChannelProviders: [] });
    expect(build_agent_save(form, record(), () => "", NOW).request).not.toHaveProperty("model");
  });

  it("a tested current channel stands in when none succeeded", () => {
    expect(configured_channels(record({ channel: { provider: "feishu", tested: true } }))).toEqual(["feishu"]);
    expect(configured_channels(record({ channel: { provider: "feishu", tested: false } }))).toEqual([]);
  });

  it("editing takes the agent's linked channels without none, its provider only when configured", () => {
    const form = edit_form(agent("w", { appellation: "", channelProvider: " none ", modelProvider: "anthropic", modelIds: ["gpt-4o-mini", "o3"] }), configured);
    expect(form).toMatchObject({ appellation: "w", linkedChannelProviders: [], modelProvider: "openai", modelId: "o3", isolated: false });
  });

  it("the create asks for the trimmed name as typed, blanks included, with provider/model and the bindings", () => {
    const form = { agentName: " Main Researcher ", role: " Finds ", appellation: " Res ", modelProvider: "openai", modelId: "gpt-4o", linkedChannelProviders: [" slack ", "slack", ""], isolated: true };
    const save = build_agent_save(form, configured, (role, appellation) => `${role}|${appellation}`, NOW, () => 0.5);
    expect(save.request).toEqual({
      agentId: "Main Researcher",
      workspace: "~/.tessoran/workspace/agents/main-researcher",
      agentDir: "~/.tessoran/agents/main-researcher/agent",
      model: "openai/gpt-4o",
      bindings: ["slack"],
    });
    expect(save.entry).toMatchObject({ id: "agent-main-researcher-iiiii", identity: "Finds|Res", channelProvider: "slack", channelBindings: ["slack"], modelIds: ["gpt-4o"] });
  });

  it.each<[UiLanguage, string]>([
    ["en-US", "Role setting: Finds; appellation: Res; independent mode: no."],
    ["zh-CN", "角色设定：Finds；角色称呼：Res；独立 Agent：否。"],
  ])("the identity text in %s", (language, identity) => {
    expect(identity_text("Finds", "Res", false, language, (text) => translate(text, language))).toBe(identity);
  });

  it("an edit without channels or model keeps the agent's own", () => {
    const old = agent("w", { channelProvider: "slack", channelBindings: ["slack"], modelIds: ["m"] });
    const twin = agent("W ", { id: "other" });
    const form = { agentName: "w2", role: "r", appellation: "a", modelProvider: "", modelId: "", linkedChannelProviders: [], isolated: true };
    const [edited, alsoEdited] = edit_record_agents([old, twin], old.id, build_agent_save(form, record(), () => "i", NOW));
    expect(edited).toMatchObject({ id: old.id, name: "w2", channelProvider: "slack", channelBindings: ["slack"], modelIds: ["m"], modelProvider: "none", isolated: true });
    expect(alsoEdited).toMatchObject({ id: "other", name: "w2" });
  });
});

describe("the tab's actions against the backend", () => {
  type Answer = (command: string, request: Record<string, unknown> | undefined) => unknown;
  let answer: Answer;
  let bridge: FakeBridge;
  const stored = () => instance_records.get()[0]!;
  const note = () => draw_phrase(agents_state.get().note, en);
  const commands = () => bridge.calls.map((call) => [call.command, call.args?.request] as const);

  function open(r: InstanceRecord) {
    bridge = new FakeBridge(async (command, args) => {
      const result = await answer(command, args?.request as Record<string, unknown> | undefined);
      if (result instanceof Error) throw result.message;
      return result;
    });
    install(bridge);
    instance_records.update(() => [r]);
    app_state.update(() => ({ ...initial_app_state(), openInstance: r.card! }));
    begin_new_generation();
    reset_agents();
  }

  afterEach(() => install(undefined));

  it("a load merges in the runtime's order, stores the list and says so; a failure shows the record's agents", async () => {
    answer = () => ({ agents: [item("main", { isDefault: true }), item("writer", { model: "openai/gpt-4o" })] });
    open(record({ agents: [agent("Writer", { id: "agent-writer-1", isolated: true })] }));
    await load_agents({ silent: false });
    expect(current_agents().map((a) => [a.id, a.name])).toEqual([["runtime-main", "main"], ["agent-writer-1", "writer"]]);
    expect(stored().agents).toEqual(current_agents());
    expect(note()).toBe("Agents loaded from Tessoran.");
    expect(load_mark("agents")).toBeGreaterThan(0);

    answer = () => new Error("gateway down");
    await load_agents({ silent: true });
    expect(agents_state.get()).toMatchObject({ runtimeAgents: null, syncState: "error" });
    expect(note()).toBe("Failed to load agents from Tessoran. Showing local record data.");
    expect(current_agents()).toEqual(stored().agents);
  });

  it("loads take turns, and one for an instance no longer open only updates its record", async () => {
    const order: string[] = [];
    let release!: () => void;
    answer = (command) => {
      order.push(command);
      return order.length === 1 ? new Promise((resolve) => (release = () => resolve({ agents: [item("late")] }))) : { agents: [item("second")] };
    };
    open(record({ agents: [] }));
    const first = load_agents({ silent: false });
    const second = load_agents();
    await Promise.resolve();
    expect(agents_state.get()).toMatchObject({ syncState: "loading" });
    expect(order).toEqual(["load_tessoran_agents_list"]);
    begin_new_generation();
    reset_agents();
    release();
    await Promise.all([first, second]);
    expect(stored().agents?.map((a) => a.name)).toEqual(["late"]);
    expect(agents_state.get().runtimeAgents).toBeNull();
  });

  it("a cloud server's load and create go to its connection", async () => {
    answer = () => ({ agents: [] });
    const connection = { host: "10.0.0.5", sshPort: 2222, username: "u", authMethod: "password", password: "pw" };
    open(record({ installType: "vps", connection }));
    await load_agents();
    open_add_agent(NOW);
    set_form_field("role", "r");
    set_form_field("appellation", "a");
    await submit_agent(NOW);
    const remote = { host: "10.0.0.5", port: 2222, username: "u", authMethod: "password", password: "pw" };
    expect(commands()[0]).toEqual(["load_tessoran_remote_agents_list", remote]);
    expect(commands()[1]).toEqual(["create_tessoran_agent", expect.objectContaining({ agentId: "agent", remote })]);
  });

  it("a refused create keeps the dialog open with the runtime's own text after the lead-in", async () => {
    answer = () => new Error("agent id may only contain letters, numbers, '-' and '_'");
    open(record());
    open_add_agent(NOW);
    set_form_field("agentName", "Main Researcher");
    set_form_field("role", "r");
    set_form_field("appellation", "a");
    await submit_agent(NOW);
    expect(commands()[0]![1]).toMatchObject({ agentId: "Main Researcher" });
    expect(agents_state.get()).toMatchObject({ dialogOpen: true, dialogState: "error" });
    expect(draw_phrase(agents_state.get().dialogMessage, en)).toBe(
      "Failed to create Tessoran agent. agent id may only contain letters, numbers, '-' and '_'",
    );
  });

  it("a create stores the agent first, reloads, then shows its details", async () => {
    answer = (command) => (command === "create_tessoran_agent" ? { agentId: "helper" } : { agents: [item("main", { isDefault: true }), item("helper")] });
    open(record({ agents: [agent("main", { source: "default" }), agent("HELPER", { id: "old" })] }));
    open_add_agent(NOW);
    set_form_field("agentName", "helper");
    set_form_field("role", "Helps");
    set_form_field("appellation", "H");
    await submit_agent(NOW);
    const state = agents_state.get();
    expect(state).toMatchObject({ dialogOpen: false, syncState: "idle" });
    expect(state.details).toMatchObject({ name: "helper", role: "Helps", source: "custom", isolated: true });
    expect(stored().agents?.map((a) => a.name)).toEqual(["main", "helper"]);
    expect(commands().map(([command]) => command)).toEqual(["create_tessoran_agent", "load_tessoran_agents_list"]);
  });

  it("an edit changes only the record; a delete asks the runtime and leaves both lists", async () => {
    answer = (command) => (command === "delete_tessoran_agent" ? { deleted: true } : { agents: [item("main", { isDefault: true })] });
    const writer = agent("writer", { role: "Writes" });
    open(record({ agents: [agent("main", { source: "default" }), writer] }));
    open_edit_agent(writer);
    set_form_field("role", "Edits");
    await submit_agent(NOW);
    expect(bridge.calls).toEqual([]);
    expect(stored().agents?.[1]).toMatchObject({ id: writer.id, role: "Edits" });

    open_edit_agent(stored().agents![1]!);
    set_form_field("agentName", "renamed");
    ask_delete_agent();
    expect(agents_state.get().deleteTarget).toBe("writer");
    await confirm_delete_agent();
    expect(commands()[0]).toEqual(["delete_tessoran_agent", { agentId: "writer" }]);
    expect(stored().agents?.map((a) => a.name)).toEqual(["main"]);
    expect(agents_state.get()).toMatchObject({ dialogOpen: false, deleteTarget: null });
  });

  it("a refused delete keeps the confirmation open with the reason", async () => {
    answer = () => new Error("agent id must not begin with '-'");
    open(record({ agents: [agent("-x")] }));
    open_edit_agent(agent("-x"));
    ask_delete_agent();
    await confirm_delete_agent();
    expect(agents_state.get()).toMatchObject({ deleteTarget: "-x", deleteState: "error" });
    expect(draw_phrase(agents_state.get().deleteMessage, en)).toBe("Failed to delete Tessoran agent. agent id must not begin with '-'");
  });
});
