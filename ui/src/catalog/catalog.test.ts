import { describe, expect, it } from "vitest";
import enUS from "../i18n/messages/en-US.json";
import { catalog_text_key } from "../i18n/keys";
import { translate } from "../i18n/translate";
import {
  ChannelProviderCatalog,
  ChannelProvidersInDisplayOrder,
  DefaultChannelProvider,
  ToolProviderCatalog,
  ToolProvidersInDisplayOrder,
  channel_plugin_id,
  channel_plugin_install_spec,
  default_setting_values,
  find_channel_provider,
  find_tool_provider,
  is_setting_required,
  tool_plugin_id,
  visible_setting_fields,
} from "./channels-tools";
import {
  DefaultModelProvider,
  ModelProviderCatalog,
  ModelProvidersInDisplayOrder,
  credential_required,
  default_base_url,
  find_auth_option,
  find_model_provider,
  model_display_name,
  provider_aliases,
} from "./model-providers";
import { order_by_preference } from "./order";
import { SkillCatalog, SkillCategoryCatalog, skill_runtime_identity } from "./skills";
import type { SettingField, ToolProviderInfo } from "./types";

const providers = ModelProviderCatalog.providers;

/** Every message key a catalog entry should hold, derived from ids by the key rule. */
function expected_catalog_keys(): Map<string, string> {
  const keys = new Map<string, string>();
  for (const p of providers) {
    keys.set(catalog_text_key("model_provider", p.id, [], "label"), p.label);
    for (const o of p.authOptions) {
      const at = [["auth_option", o.id]] as const;
      keys.set(catalog_text_key("model_provider", p.id, at, "label"), o.label);
      if (o.placeholder !== undefined) keys.set(catalog_text_key("model_provider", p.id, at, "placeholder"), o.placeholder);
      if (o.hint !== undefined) keys.set(catalog_text_key("model_provider", p.id, at, "hint"), o.hint);
    }
  }
  const settingKinds: [string, readonly ToolProviderInfo[]][] = [
    ["channel_provider", ChannelProviderCatalog.providers],
    ["tool_provider", ToolProviderCatalog.providers],
  ];
  for (const [kind, entries] of settingKinds) {
    for (const e of entries) {
      keys.set(catalog_text_key(kind, e.id, [], "label"), e.label);
      keys.set(catalog_text_key(kind, e.id, [], "description"), e.description);
      for (const f of e.minimalFields) {
        const at = [["field", f.key]] as const;
        keys.set(catalog_text_key(kind, e.id, at, "label"), f.label);
        if (f.placeholder !== undefined) keys.set(catalog_text_key(kind, e.id, at, "placeholder"), f.placeholder);
        for (const option of f.options ?? []) {
          keys.set(catalog_text_key(kind, e.id, [...at, ["option", option.value]], "label"), option.label);
        }
      }
    }
  }
  for (const c of SkillCategoryCatalog) keys.set(catalog_text_key("skill_category", c.id, [], "label"), c.label);
  for (const s of SkillCatalog) {
    keys.set(catalog_text_key("skill", s.id, [], "name"), s.name);
    keys.set(catalog_text_key("skill", s.id, [], "description"), s.description);
    keys.set("catalog.author.tessoran", s.author);
  }
  return keys;
}

describe("catalog texts", () => {
  it("are message keys named by the key rule, each present in the tables, with no key left over", () => {
    const expected = expected_catalog_keys();
    for (const [key, held] of expected) expect(held).toBe(key);
    const tableKeys = Object.keys(enUS).filter((k) => k.startsWith("catalog."));
    expect(new Set(tableKeys)).toEqual(new Set(expected.keys()));
  });

  it.each([
    ["catalog.model_provider.moonshot.label", "Moonshot AI (Kimi K2.5)"],
    ["catalog.model_provider.openai_codex.auth_option.oauth.hint", "Sign in with ChatGPT OAuth profile. No API key is required."],
    ["catalog.channel_provider.slack.field.signingsecret.label", "Signing Secret"],
    ["catalog.tool_provider.brave.field.brave_mode.label", "Search Mode"],
    ["catalog.skill.coding_agent.description", "Delegate coding tasks to Codex/Claude/OpenCode style runtimes."],
    ["catalog.skill.1password.name", "1password"],
  ])("%s reads %j in English", (key, english) => {
    expect(translate(key, "en-US")).toBe(english);
  });
});

describe("model provider catalog", () => {
  it("holds 38 providers, 49 options and 117 models with unique ids", () => {
    expect(providers).toHaveLength(38);
    expect(providers.flatMap((p) => p.authOptions)).toHaveLength(49);
    expect(providers.flatMap((p) => p.models)).toHaveLength(117);
    expect(new Set(providers.map((p) => p.id)).size).toBe(38);
    for (const p of providers) {
      expect(new Set(p.authOptions.map((o) => o.id)).size, p.id).toBe(p.authOptions.length);
      expect(new Set(p.models.map((m) => m.id)).size, p.id).toBe(p.models.length);
    }
  });

  it("starts every form on an option it has and recommends only the first model", () => {
    for (const p of providers) {
      expect(p.authOptions.map((o) => o.id), p.id).toContain(p.defaultAuthOptionId);
      expect(p.models.map((m) => m.recommended === true), p.id).toEqual(p.models.map((_, i) => i === 0));
    }
  });

  it("gives a placeholder to every option that takes a credential", () => {
    for (const p of providers) {
      for (const o of p.authOptions) {
        const takesCredential = credential_required(o) || o.mode === "api-key" || o.mode === "token";
        if (takesCredential && !o.oauthProviderId) expect(o.placeholder, `${p.id}/${o.id}`).toBeDefined();
      }
    }
  });

  it("shows providers in preference order, then catalog order", () => {
    expect(ModelProvidersInDisplayOrder.map((p) => p.id).slice(0, 11)).toEqual([
      "kimi-coding", "moonshot", "glm", "minimax", "modelstudio", "openai", "anthropic", "openai-codex", "google",
      "opencode", "google-vertex",
    ]);
    expect(ModelProvidersInDisplayOrder.map((p) => p.id).slice(-2)).toEqual(["chutes", "custom-provider"]);
    expect(DefaultModelProvider.id).toBe("kimi-coding");
  });

  it.each([
    ["openai", "openai"],
    ["no-such-provider", "kimi-coding"],
    ["", "kimi-coding"],
    [undefined, "kimi-coding"],
    ["toString", "kimi-coding"],
  ])("find_model_provider(%j) is %s", (id, expected) => {
    expect(find_model_provider(id).id).toBe(expected);
  });

  it.each([
    ["minimax", "cn-api-key", "cn-api-key"],
    ["minimax", "api-key", "global-oauth"],
    ["minimax", undefined, "global-oauth"],
    ["glm", "coding-cn-api-key", "coding-cn-api-key"],
  ])("find_auth_option(%s, %j) is %s", (providerId, optionId, expected) => {
    expect(find_auth_option(find_model_provider(providerId), optionId).id).toBe(expected);
  });

  it("falls back to the no-auth option for a provider without options", () => {
    expect(find_auth_option({ authOptions: [] }, "api-key")).toEqual({ id: "none", label: "No Auth", mode: "none" });
  });

  it.each([
    ["vllm", "optional-token", false],
    ["google-vertex", "adc", false],
    ["bedrock", "aws-sdk", false],
    ["anthropic", "api-key", true],
    ["anthropic", "setup-token", true],
    ["huggingface", "token", true],
    ["ollama", "none", false],
    ["openai-codex", "oauth", false],
  ])("credential_required(%s/%s) is %s", (providerId, optionId, expected) => {
    expect(credential_required(find_auth_option(find_model_provider(providerId), optionId))).toBe(expected);
  });

  it("decides an unset requiresCredential by the mode", () => {
    expect(credential_required({ mode: "oauth+api-key" })).toBe(true);
    expect(credential_required({ mode: "oauth" })).toBe(false);
    expect(credential_required({ mode: "api-key", requiresCredential: false })).toBe(false);
  });

  it("takes the option's endpoint before the provider's, trimmed", () => {
    const moonshot = find_model_provider("moonshot");
    const global = default_base_url(moonshot, "global-api-key");
    const china = default_base_url(moonshot, "cn-api-key");
    expect(global).toMatch(/^https:\/\/.+\/v1$/);
    expect(china).toMatch(/^https:\/\/.+\/v1$/);
    expect(china).not.toBe(global);
    expect(default_base_url(find_model_provider("anthropic"), "api-key")).toBe("");
    expect(default_base_url(find_model_provider("ollama"), "none")).toBe("http://127.0.0.1:11434");
    const padded = { ...moonshot, defaultBaseUrl: " http://x/v1 ", authOptions: [{ id: "a", label: "", mode: "none" as const, defaultBaseUrl: "  " }] };
    expect(default_base_url(padded, "a")).toBe("http://x/v1");
  });

  it.each([
    ["google", ["google", "google-gemini-cli"]],
    ["minimax", ["minimax", "minimax-portal"]],
    ["modelstudio", ["modelstudio", "bailian"]],
    ["github-copilot", ["github-copilot"]],
    ["openai-codex", ["openai-codex"]],
    ["qwen-portal", ["qwen-portal"]],
    ["unknown-provider", ["unknown-provider"]],
  ])("provider_aliases(%s) is %j", (id, expected) => {
    expect(provider_aliases(id)).toEqual(expected);
  });

  it("names a model by its catalog name, else by its id", () => {
    expect(model_display_name("openai", "gpt-4o")).toBe("gpt-4o");
    expect(model_display_name("openai", "my-fine-tune")).toBe("my-fine-tune");
  });

  it("cannot be changed by a caller", () => {
    expect(() => (find_model_provider("openai").models as unknown as unknown[]).push({})).toThrow(TypeError);
    expect(() => {
      (find_model_provider("openai") as { id: string }).id = "x";
    }).toThrow(TypeError);
  });
});

describe("channel and tool catalogs", () => {
  const channels = ChannelProviderCatalog.providers;
  const tools = ToolProviderCatalog.providers;

  it("holds 23 channels and 7 tool providers, shown in their preference orders", () => {
    expect(channels).toHaveLength(23);
    expect(tools).toHaveLength(7);
    expect(ChannelProvidersInDisplayOrder.map((c) => c.id).slice(0, 6)).toEqual([
      "feishu", "telegram", "tessoran-weixin", "whatsapp", "webchat", "imessage",
    ]);
    expect(new Set(ChannelProvidersInDisplayOrder)).toEqual(new Set(channels));
    expect(ToolProvidersInDisplayOrder.map((t) => t.id)).toEqual(["brave", "firecrawl", "perplexity", "gemini", "grok", "kimi", "tavily"]);
  });

  it("gives every non-select field a placeholder and every select field options containing its default", () => {
    for (const entry of [...channels, ...tools]) {
      for (const field of entry.minimalFields) {
        if (field.type === "select") {
          expect(field.placeholder, `${entry.id}/${field.key}`).toBeUndefined();
          expect(field.options?.map((o) => o.value), `${entry.id}/${field.key}`).toContain(field.defaultValue);
        } else {
          expect(field.placeholder, `${entry.id}/${field.key}`).toBeDefined();
        }
      }
    }
  });

  it.each([
    ["no-such-channel", "feishu"],
    [null, "feishu"],
    ["slack", "slack"],
  ])("find_channel_provider(%j) is %s", (id, expected) => {
    expect(find_channel_provider(id).id).toBe(expected);
    expect(DefaultChannelProvider.id).toBe("feishu");
  });

  it.each([
    ["no-such-tool", "brave"],
    ["tavily", "tavily"],
  ])("find_tool_provider(%j) is %s", (id, expected) => {
    expect(find_tool_provider(id).id).toBe(expected);
  });

  it("starts forms with each field's default, else empty", () => {
    const start = default_setting_values(channels);
    expect(start["irc"]).toEqual({ host: "", port: "6697", tls: "true", nick: "", channels: "" });
    expect(start["googlechat"]?.["audienceType"]).toBe("app-url");
    expect(start["signal"]?.["cliPath"]).toBe("signal-cli");
    expect(start["slack"]?.["mode"]).toBe("socket");
    for (const id of ["imessage", "tessoran-weixin", "webchat", "whatsapp", "zalouser"]) expect(start[id]).toEqual({});
    expect(default_setting_values(tools)["brave"]).toEqual({ apiKey: "", "brave.mode": "web" });
  });

  describe("slack's conditional fields", () => {
    const slack = find_channel_provider("slack");
    const shown = (values: Record<string, string>) =>
      visible_setting_fields(slack, values).map((f) => [f.key, is_setting_required(f, values)]);
    it.each([
      [{ mode: "socket" }, [["mode", true], ["botToken", true], ["appToken", true]]],
      [{ mode: "http" }, [["mode", true], ["botToken", true], ["signingSecret", true]]],
      [{}, [["mode", true], ["botToken", true]]],
      [{ mode: "Socket" }, [["mode", true], ["botToken", true]]],
    ])("with %j shows %j", (values, expected) => {
      expect(shown(values)).toEqual(expected);
    });

    it("requires a conditional field only while its condition holds", () => {
      const signing = slack.minimalFields.find((f) => f.key === "signingSecret") as SettingField;
      expect(is_setting_required(signing, { mode: "socket" })).toBe(false);
      expect(is_setting_required(signing, { mode: "http" })).toBe(true);
    });

    it("reads a value named like an inherited member as unset", () => {
      const field: SettingField = { key: "x", label: "", type: "text", required: true, visibleWhen: { key: "constructor", equals: "" } };
      expect(visible_setting_fields({ minimalFields: [field] }, {})).toHaveLength(1);
    });
  });

  it.each([
    ["whatsapp", "whatsapp", null],
    ["zalouser", "zalouser", null],
    ["tessoran-weixin", "tessoran-weixin", "@tencent-weixin/tessoran-weixin"],
    ["feishu", "feishu", null],
    ["telegram", null, null],
    ["webchat", null, null],
  ])("channel %s needs plugin %j from %j", (id, plugin, spec) => {
    const channel = find_channel_provider(id);
    expect(channel_plugin_id(channel)).toBe(plugin);
    expect(channel_plugin_install_spec(channel)).toBe(spec);
  });

  it("names a plugin only when one is required, trimming the plugin id", () => {
    expect(tools.filter((t) => tool_plugin_id(t) !== null).map(tool_plugin_id)).toEqual(["firecrawl", "tavily"]);
    expect(channel_plugin_id({ id: "c", pluginRequired: true, pluginId: "  " })).toBe("c");
    expect(channel_plugin_id({ id: "c", pluginRequired: true, pluginId: " p " })).toBe("p");
    expect(channel_plugin_id({ id: "c", pluginRequired: false, pluginId: "p" })).toBeNull();
    expect(channel_plugin_install_spec({ pluginInstallSpec: "  " })).toBeNull();
  });
});

describe("skill catalog", () => {
  it("holds 5 categories and 52 skills: 14 productivity, 15 information, 10 developer, 13 social, 5 recommended", () => {
    expect(SkillCategoryCatalog.map((c) => c.id)).toEqual(["all", "productivity", "information", "developer", "social"]);
    expect(SkillCatalog).toHaveLength(52);
    expect(new Set(SkillCatalog.map((s) => s.id)).size).toBe(52);
    const count = (category: string) => SkillCatalog.filter((s) => s.category === category).length;
    expect([count("productivity"), count("information"), count("developer"), count("social")]).toEqual([14, 15, 10, 13]);
    expect(SkillCatalog.filter((s) => s.recommended).map((s) => s.id)).toEqual([
      "coding-agent", "session-logs", "summarize", "github", "weather",
    ]);
  });

  it("names each skill to the runtime by its trimmed runtime name and key, else its id", () => {
    expect(skill_runtime_identity(SkillCatalog[0]!)).toEqual({ id: "coding-agent", name: "coding-agent", skillKey: "coding-agent" });
    expect(skill_runtime_identity({ id: "a", tessoranName: " b ", tessoranSkillKey: "   " })).toEqual({ id: "a", name: "b", skillKey: "a" });
  });
});

describe("order_by_preference", () => {
  it("puts preferred ids first in preference order and keeps the rest stable", () => {
    const entries = ["a", "b", "c", "d", "e"].map((id) => ({ id }));
    expect(order_by_preference(entries, ["d", "zz", "b", "d"]).map((e) => e.id)).toEqual(["d", "b", "a", "c", "e"]);
    expect(entries.map((e) => e.id)).toEqual(["a", "b", "c", "d", "e"]);
  });
});
