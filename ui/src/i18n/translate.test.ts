import { afterEach, describe, expect, it } from "vitest";
import enUS from "./messages/en-US.json";
import zhCN from "./messages/zh-CN.json";
import { app_text_key, catalog_text_key } from "./keys";
import { UI_LANGUAGE_STORAGE_KEY, read_ui_language, write_ui_language, type UiLanguage } from "./language";
import { LOCAL_BROX_RENAME_QUESTION, fill_markers, translate } from "./translate";

describe("translate", () => {
  const cases: [text: string, language: UiLanguage, expected: string][] = [
    // message keys, both languages
    ["app.about", "en-US", "About"],
    ["app.about", "zh-CN", "关于"],
    ["app.all_broxs", "zh-CN", "全部 Broxs"],
    ["app.pending", "zh-CN", "未配置"],
    ["app.check_binding", "zh-CN", "Check Binding"],
    ["app.clear", "en-US", "Clear"],
    ["catalog.skill_category.all.label", "zh-CN", "全部技能"],
    ["catalog.model_provider.openai.label", "zh-CN", "OpenAI"],
    // a key of neither table comes back as itself
    ["app.no_such_key", "en-US", "app.no_such_key"],
    ["app.no_such_key", "zh-CN", "app.no_such_key"],
    // plain English: unchanged in en-US, literal rows in zh-CN
    ["Web Tools", "en-US", "Web Tools"],
    ["Web Tools", "zh-CN", "网页工具"],
    ["[installer] Tessoran runtime is ready.", "zh-CN", "[installer] Tessoran 运行环境已就绪。"],
    // the status word "Error" differs from the key "app.error"
    ["Error", "zh-CN", "异常"],
    ["app.error", "zh-CN", "错误"],
    // no row: stays English
    ["Command", "zh-CN", "Command"],
    ["DISABLED", "zh-CN", "DISABLED"],
    ["UNAVAILABLE", "zh-CN", "UNAVAILABLE"],
    // patterns
    ["Local Node alpha-1", "zh-CN", "本地节点 alpha-1"],
    ["Local Node alpha-1", "en-US", "Local Node alpha-1"],
    ["Cloud VPS - Tokyo", "zh-CN", "云端 VPS - 东京"],
    ["Cloud VPS - NY", "zh-CN", "云端 VPS - 纽约"],
    ["Cloud VPS - New", "zh-CN", "云端 VPS - 新节点"],
    ["Cloud VPS - Frankfurt", "zh-CN", "云端 VPS - Frankfurt"],
    ["Cloud VPS - tokyo", "zh-CN", "云端 VPS - tokyo"],
    ["Unknown", "zh-CN", "未知"],
    ["Unknown CPU", "zh-CN", "Unknown CPU"],
    ["8 logical cores", "zh-CN", "8 逻辑核心"],
    ["16 \t logical cores", "zh-CN", "16 逻辑核心"],
    ["8 logical cores ", "zh-CN", "8 logical cores "],
    ["about 8 logical cores", "zh-CN", "about 8 logical cores"],
    ["8 logical cores\n", "zh-CN", "8 logical cores\n"],
    ["8logical cores", "zh-CN", "8logical cores"],
    // names of members that every object inherits are texts like any other
    ["constructor", "zh-CN", "constructor"],
    ["toString", "en-US", "toString"],
    ["__proto__", "zh-CN", "__proto__"],
    ["", "zh-CN", ""],
    // a language value from outside the type reads as English
    ["Unknown", "zh-cn" as UiLanguage, "Unknown"],
    ["app.about", "fr-FR" as UiLanguage, "About"],
  ];
  it.each(cases)("%j in %s gives %j", (text, language, expected) => {
    expect(translate(text, language)).toBe(expected);
  });

  it("translates the rename question before the names are put in", () => {
    const zh = fill_markers(translate(LOCAL_BROX_RENAME_QUESTION, "zh-CN"), { existing: "Old", next: " New " });
    expect(zh).toBe("已存在名为“Old”的本地 Brox。\n\n点击“确定”将其改名为“New”。\n点击“取消”保留原名称，仅更新其它配置。");
    const en = fill_markers(translate(LOCAL_BROX_RENAME_QUESTION, "en-US"), { existing: "Old", next: "New" });
    expect(en).toBe(
      'A local brox named "Old" already exists.\n\nSelect OK to rename it to "New".\n' +
        "Select Cancel to keep the original name and update other settings.",
    );
  });
});

describe("fill_markers", () => {
  const key =
    "app.cloud_server_ip_already_has_tessoran_installed_initial_setup_will_be_skipped_and_you_will_enter_the_management_dashboard_directly";
  it.each([
    [" 10.0.0.5 ", "云服务器（10.0.0.5）已安装过 Tessoran，将跳过后续初始配置，直接进入管理界面。"],
    ["   ", "云服务器（N/A）已安装过 Tessoran，将跳过后续初始配置，直接进入管理界面。"],
  ])("puts the trimmed host or N/A for {ip}: %j", (host, expected) => {
    expect(fill_markers(translate(key, "zh-CN"), { ip: host })).toBe(expected);
  });

  it("fills only the first occurrence of each marker and leaves markers without a value", () => {
    expect(fill_markers("{next} {next} {ip}", { next: "a" })).toBe("a {next} {ip}");
  });

  it("inserts values literally, never filling markers inside a value", () => {
    expect(fill_markers('"{existing}" → "{next}"', { existing: "$& {next}", next: "$1" })).toBe('"$& {next}" → "$1"');
  });
});

describe("message tables", () => {
  const en = enUS as Record<string, string>;
  const zh = zhCN as Record<string, string>;

  it("hold the same keys in both languages, none empty", () => {
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort());
    for (const table of [en, zh]) {
      for (const [key, text] of Object.entries(table)) expect(text.trim(), key).not.toBe("");
    }
  });

  it("hold the 429 catalog keys and at least the 399 app keys, all in key form", () => {
    const keys = Object.keys(en);
    expect(keys.filter((k) => k.startsWith("app.")).length).toBeGreaterThanOrEqual(399);
    expect(keys.filter((k) => k.startsWith("catalog."))).toHaveLength(429);
    for (const key of keys) expect(key).toMatch(/^(app|catalog)(\.[a-z0-9_]+)+$/);
  });

  it.each([
    ["app.tessoran", "Tessoran", "Tessoran"],
    ["app.broxs_manager", "Broxs Manager", "Broxs 管理器"],
    ["app.easily_manage_your_broxs", "Easily manage your broxs", "轻松管理你的实例"],
    ["app.configured", "Configured", "已配置"],
    ["app.installed", "INSTALLED", "已安装"],
    ["app.recommended", "RECOMMENDED", "推荐"],
    ["app.continue", "Continue →", "继续 →"],
    ["app.missing_required_field", "Missing required field:", "缺少必填项："],
    ["app.dashboard_request_timed_out", "Dashboard request timed out.", "仪表盘请求超时。"],
    ["app.this_action_cannot_be_undone", "This action cannot be undone.", "此操作不可撤销。"],
    ["app.mossket_runtime_skills_category", "Mossket / runtime", "Mossket / 运行时"],
    ["catalog.author.tessoran", "Tessoran", "Tessoran"],
  ])("%s reads %j and %j", (key, english, chinese) => {
    expect(translate(key, "en-US")).toBe(english);
    expect(translate(key, "zh-CN")).toBe(chinese);
  });
});

describe("message key forms", () => {
  it("names an app text by its English wording", () => {
    expect(app_text_key("Add a new brox")).toBe("app.add_a_new_brox");
    expect(app_text_key("Define this agent's mission, expertise, and boundaries.")).toBe(
      "app.define_this_agent_s_mission_expertise_and_boundaries",
    );
  });

  it.each([
    [["model_provider", "openai-codex", [], "label"], "catalog.model_provider.openai_codex.label"],
    [["model_provider", "glm", [["auth_option", "coding-cn-api-key"]], "hint"], "catalog.model_provider.glm.auth_option.coding_cn_api_key.hint"],
    [["tool_provider", "perplexity", [["field", "perplexity.apiKey"]], "label"], "catalog.tool_provider.perplexity.field.perplexity_apikey.label"],
    [["channel_provider", "slack", [["field", "mode"], ["option", "socket"]], "label"], "catalog.channel_provider.slack.field.mode.option.socket.label"],
    [["skill", "--1Password--", [], "name"], "catalog.skill.1password.name"],
  ] as const)("%j → %s", ([kind, id, nested, field], expected) => {
    expect(catalog_text_key(kind, id, nested, field)).toBe(expected);
  });
});

describe("stored language", () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    [null, "en-US"],
    ["en-US", "en-US"],
    ["zh-CN", "zh-CN"],
    ["zh-cn", "en-US"],
    ["EN-US", "en-US"],
    [" zh-CN", "en-US"],
    ["fr-FR", "en-US"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(UI_LANGUAGE_STORAGE_KEY, stored);
    expect(read_ui_language()).toBe(expected);
  });

  it("is written under tessoran.uiLanguage and set on the root element", () => {
    write_ui_language("zh-CN");
    expect(window.localStorage.getItem("tessoran.uiLanguage")).toBe("zh-CN");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(read_ui_language()).toBe("zh-CN");
  });
});
