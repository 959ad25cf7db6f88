import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { create_store } from "../common/store";
import { set_setting_value, start_tool_form, type ToolFormState } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { fill_tool_form_from_record, save_tools, type ToolsContext } from "./tools-state";

const REMOTE = { host: "10.0.0.5", port: 22, username: "u", authMethod: "password", password: "pw" };
const record = (tools: InstanceRecord["tools"] = {}): InstanceRecord => ({
  id: "r1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
  tools,
});

function setup(provider: string, values: Record<string, string>, { remote = false, fail = "" } = {}) {
  const bridge = new FakeBridge(async (command) => {
    if (command === fail) throw "boom: exit 3";
    return command === "save_tessoran_tools_config" ? { configPath: "/home/u/.tessoran/tessoran.json" } : null;
  });
  install(bridge);
  instance_records.update(() => [record({ providerStatus: { brave: "success" } })]);
  let form = { ...start_tool_form(), selectedProviderId: provider };
  for (const [key, value] of Object.entries(values)) form = set_setting_value(form, provider, key, value);
  const store = create_store<ToolFormState>(form);
  const context: ToolsContext = {
    form: store,
    target: () => (remote ? REMOTE : undefined),
    openRecord: () => instance_records.get()[0],
    paint: () => Promise.resolve(),
  };
  const calls = () => bridge.calls.map((call) => [call.command, (call.args as { request?: unknown }).request]);
  return { store, context, calls, saved: () => instance_records.get()[0]!.tools! };
}

beforeEach(() => localStorage.clear());
afterEach(() => install(undefined));

describe("Apply to Tessoran", () => {
  it("a blank required field stops before any command and marks the provider failed", async () => {
    const { store, context, calls, saved } = setup("firecrawl", { "firecrawl.apiKey": "   " });
    await save_tools(context);
    expect(calls()).toEqual([]);
    expect(store.get()).toMatchObject({ saveState: "error", saveMessage: "Missing required field: API Key" });
    expect(store.get().providerStatus.firecrawl).toBe("error");
    expect(saved()).toMatchObject({ provider: "firecrawl", providerStatus: { brave: "success", firecrawl: "error" } });
  });

  it.each([
    [
      "on this machine: runtime with its gateway, the plugin, then the save",
      false,
      [
        ["prepare_tessoran_runtime", { ensureGateway: true }],
        ["prepare_tessoran_provider", { providerId: "firecrawl", pluginId: "firecrawl" }],
        ["save_tessoran_tools_config", { providerId: "firecrawl", settings: [{ key: "firecrawl.apiKey", value: "fc-1" }] }],
      ],
    ],
    [
      "on a cloud server: only the save, with the server",
      true,
      [["save_tessoran_tools_config", { providerId: "firecrawl", settings: [{ key: "firecrawl.apiKey", value: "fc-1" }], remote: REMOTE }]],
    ],
  ])("%s; blanks are not sent but the record keeps them", async (_, remote, expected) => {
    const { store, context, calls, saved } = setup("firecrawl", { "firecrawl.apiKey": " fc-1 ", "firecrawl.baseUrl": "  " }, { remote });
    await save_tools(context);
    expect(calls()).toEqual(expected);
    expect(store.get()).toMatchObject({ saveState: "success", saveMessage: "Saved to Tessoran config: /home/u/.tessoran/tessoran.json" });
    expect(saved()).toMatchObject({
      provider: "firecrawl",
      settings: { "firecrawl.apiKey": " fc-1 ", "firecrawl.baseUrl": "  " },
      settingsByProvider: { firecrawl: { "firecrawl.apiKey": " fc-1 ", "firecrawl.baseUrl": "  " } },
      providerStatus: { brave: "success", firecrawl: "success" },
    });
    expect(saved().lastRefreshedAt).toBeGreaterThan(0);
  });

  it("a provider without a plugin skips the plugin step", async () => {
    const { context, calls } = setup("brave", { apiKey: "BSA1" });
    await save_tools(context);
    expect(calls().map(([command]) => command)).toEqual(["prepare_tessoran_runtime", "save_tessoran_tools_config"]);
  });

  it.each([
    ["prepare_tessoran_runtime", "Failed to prepare Tessoran runtime. boom: exit 3", 1],
    ["prepare_tessoran_provider", "Failed to prepare provider dependencies. boom: exit 3", 2],
    ["save_tessoran_tools_config", "Failed to apply tool settings. boom: exit 3", 3],
  ])("a failing %s stops there with its text after the lead-in", async (fail, message, count) => {
    const { store, context, calls, saved } = setup("firecrawl", { "firecrawl.apiKey": "fc-1" }, { fail });
    await save_tools(context);
    expect(calls()).toHaveLength(count);
    expect(store.get()).toMatchObject({ saveState: "error", saveMessage: message });
    expect(store.get().providerStatus.firecrawl).toBe("error");
    expect(store.get().values.firecrawl!["firecrawl.apiKey"]).toBe("fc-1");
    expect(saved().providerStatus?.firecrawl).toBe("error");
    expect(saved().settings).toBeUndefined();
  });
});

describe("the form from the open record", () => {
  it("takes the record's provider, settings over the defaults and statuses", () => {
    const form = fill_tool_form_from_record(
      record({ provider: "perplexity", settingsByProvider: { perplexity: { "perplexity.apiKey": "pplx-1" } }, providerStatus: { perplexity: "success" } }),
    );
    expect(form.selectedProviderId).toBe("perplexity");
    expect(form.values.perplexity).toMatchObject({ "perplexity.apiKey": "pplx-1" });
    expect(form.values.brave!["brave.mode"]).toBe("web");
    expect(form.providerStatus).toMatchObject({ perplexity: "success", brave: "pending" });
  });

  it("an unknown provider falls back to the default", () => {
    expect(fill_tool_form_from_record(record({ provider: "gone" })).selectedProviderId).toBe("brave");
  });
});
