import { describe, expect, it } from "vitest";
import type { SetupSnapshotResponse } from "../api";
import { DefaultChannelProvider, DefaultToolProvider } from "../catalog/channels-tools";
import { DefaultModelProvider, find_auth_option } from "../catalog/model-providers";
import { create_store } from "../common/store";
import type { InstanceRecord } from "./records";
import { merge_cached_providers, merge_setup_snapshot, merge_snapshot_into_record, setup_status_maps } from "./setup-snapshot";

const NOW = 1_767_225_600_000;

function snapshot(part: Partial<SetupSnapshotResponse> = {}): SetupSnapshotResponse {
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

const record: InstanceRecord = {
  id: "r1",
  connection: { host: "127.0.0.1", sshPort: 22, port: 22 },
  models: {
    provider: "openai",
    apiKey: "sk-old",
    authMode: "api-key",
    envVar: "OPENAI_API_KEY",
    baseUrl: "https://old",
    selectedModelIds: ["gpt-4"],
    defaultModelRef: "openai/gpt-4",
    cachedProviders: [
      { providerId: "openai", authMode: "api-key", hasCredential: true, selectedModelIds: ["gpt-4", " "] },
      { providerId: "anthropic", hasCredential: false, selectedModelIds: [" claude ", "", "claude"] },
      { providerId: "zeta", hasCredential: false, selectedModelIds: [""] },
    ],
    providerStatus: { openai: "success", custom: "error" },
  },
  channel: { provider: "telegram", settings: { botToken: "t" }, settingsByProvider: { telegram: { botToken: "t" } }, tested: true, testedByProvider: { telegram: true } },
  tools: { provider: "tavily", settings: { "tavily.apiKey": "k" }, settingsByProvider: { tavily: { "tavily.apiKey": "k" } } },
};

describe("merge_snapshot_into_record", () => {
  it("without a configuration falls back to the catalog defaults, every status pending", () => {
    const merged = merge_snapshot_into_record(record, snapshot({ configExists: false }), NOW);
    const option = find_auth_option(DefaultModelProvider, DefaultModelProvider.defaultAuthOptionId);
    expect(merged.models).toMatchObject({
      provider: DefaultModelProvider.id,
      apiKey: "",
      authMode: option.mode,
      baseUrl: "",
      selectedModelIds: [],
      cachedProviders: [],
      lastRefreshedAt: NOW,
    });
    expect(merged.models).not.toHaveProperty("defaultModelRef");
    expect(new Set(Object.values(merged.models!.providerStatus!))).toEqual(new Set(["pending"]));
    expect(merged.models!.providerStatus).not.toHaveProperty("custom");
    expect(merged.channel).toMatchObject({ provider: DefaultChannelProvider.id, settings: {}, settingsByProvider: {}, tested: false, testedByProvider: {} });
    expect(new Set(Object.values(merged.channel!.providerStatus!))).toEqual(new Set(["pending"]));
    expect(merged.tools).toMatchObject({ provider: DefaultToolProvider.id, settings: {}, settingsByProvider: {} });
    expect(new Set(Object.values(merged.tools!.providerStatus!))).toEqual(new Set(["pending"]));
    expect(merged.updatedAt).toBe(new Date(NOW).toISOString());
  });

  it("takes the runtime's models, provider and primary model, keeping the credential", () => {
    const merged = merge_snapshot_into_record(
      record,
      snapshot({
        modelProviderId: "openai",
        modelSelectedIds: ["gpt-5"],
        modelIdsByProvider: { openai: ["gpt-5", "gpt-5-mini"] },
        modelAuthModeByProvider: { openai: "oauth" },
        modelBaseUrlByProvider: { openai: "" },
        modelHasCredentialByProvider: { openai: false },
      }),
      NOW,
    );
    expect(merged.models).toMatchObject({
      provider: "openai",
      selectedModelIds: ["gpt-5", "gpt-5-mini"],
      apiKey: "sk-old",
      envVar: "OPENAI_API_KEY",
      authMode: "oauth",
      baseUrl: "https://old",
      defaultModelRef: "openai/gpt-5",
    });
    expect(merged.models!.providerStatus).toMatchObject({ openai: "success", custom: "error" });
    expect(merged.models!.cachedProviders).toEqual([
      { providerId: "anthropic", hasCredential: false, selectedModelIds: ["claude"] },
      { providerId: "openai", authMode: "oauth", hasCredential: false, selectedModelIds: ["gpt-5", "gpt-5-mini", "gpt-4"] },
    ]);
  });

  it("counts settings of a channel the catalog lacks, while the provider falls back to the default", () => {
    const merged = merge_snapshot_into_record(
      record,
      snapshot({ channelSettingsByProvider: { "unknown-chat": { token: "x" } } }),
      NOW,
    );
    expect(merged.channel).toMatchObject({
      provider: DefaultChannelProvider.id,
      settings: {},
      settingsByProvider: { "unknown-chat": { token: "x" } },
      tested: true,
    });
    expect(merged.tools).toMatchObject({ provider: DefaultToolProvider.id, settingsByProvider: {} });
  });
});

describe("setup_status_maps", () => {
  it.each([
    ["token", false, "error"],
    ["API-Key ", false, "error"],
    ["token", true, "success"],
    ["oauth", false, "success"],
  ])("a provider with mode %j and credential %s is %s", (mode, credential, status) => {
    const maps = setup_status_maps(
      snapshot({
        modelIdsByProvider: { openai: ["gpt-5"] },
        modelAuthModeByProvider: { openai: mode },
        modelHasCredentialByProvider: { openai: credential },
      }),
    );
    expect(maps.models.openai).toBe(status);
    expect(maps.models.anthropic).toBe("pending");
  });

  it("marks a channel or tool configured by any filled value", () => {
    const maps = setup_status_maps(
      snapshot({ channelSettingsByProvider: { telegram: { botToken: " " }, discord: { token: "d" } } }),
    );
    expect(maps.channel.telegram).toBe("pending");
    expect(maps.channel.discord).toBe("success");
  });
});

describe("merge_setup_snapshot", () => {
  it("changes only the record of that id in the latest list", () => {
    const list = create_store<InstanceRecord[]>([record]);
    merge_setup_snapshot(list, "other", snapshot(), NOW);
    expect(list.get()[0]).toBe(record);
    merge_setup_snapshot(list, "r1", snapshot({ configExists: false }), NOW);
    expect(list.get()[0]!.models!.provider).toBe(DefaultModelProvider.id);
  });

  it("sorts the cached providers by id", () => {
    expect(
      merge_cached_providers(snapshot({ modelIdsByProvider: { zhipu: ["a"], anthropic: ["b"] } }), []).map((p) => p.providerId),
    ).toEqual(["anthropic", "zhipu"]);
  });
});
