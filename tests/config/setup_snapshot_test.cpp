// The setup snapshot builder: small documents in, the response out. Also the round trip of every
// web-search tool: what the tools save writes, the snapshot gives back.

#include "config/setup_snapshot.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/web_tools_save.hpp"
#include "records/record.hpp"
#include "runtime/setting_values.hpp"

namespace studio::config {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

// The snapshot written as its record, so that one JSON literal states every field.
json snapshot_json(const json& config, const Ids& models, const Ids& channels, const Ids& tools) {
  // The snapshot is built with config path "/p" and an existing configuration, then written as its
  // record and parsed back, so cases compare plain JSON.
  return json::parse(
      records::write(build_setup_snapshot(config, models, channels, tools, "/p", true)));
}

// Picks one top-level key out of the written snapshot; the channel and tool lists default to
// empty.
json field(const json& config, const char* name, const Ids& models, const Ids& channels = {},
           const Ids& tools = {}) {
  return snapshot_json(config, models, channels, tools).at(name);
}

TEST(SetupSnapshot, PrimaryModelAndItsProvider) {
  struct Case {
    const char* config;
    Ids requested;
    json primary_ref;
    json provider;
    json selected;
  };
  // The primary ref is trimmed, and the provider is the text before "/". "ModelStudio" is answered
  // as the requested "bailian" through the alias pair. The unrequested "deepseek" is still
  // reported. With no "/", the provider falls back to the first requested one whose entry holds
  // more than a blank auth, here "anthropic", and its model list becomes the selection.
  const Case cases[] = {
      {R"({"agents":{"defaults":{"model":{"primary":"  ModelStudio/qwen-max "}}}})",
       {"openai", "bailian"},
       "ModelStudio/qwen-max",
       "bailian",
       json::array()},
      {R"({"agents":{"defaults":{"model":{"primary":"deepseek/chat"}}}})",
       {"openai"},
       "deepseek/chat",
       "deepseek",
       json::array()},
      {R"({"agents":{"defaults":{"model":{"primary":"gpt-4o"}}},
          "models":{"providers":{"openai":{"auth":" "},"anthropic":{"models":["claude"]}}}})",
       {"openai", "anthropic"},
       "gpt-4o",
       "anthropic",
       json{"claude"}},
      {R"({"agents":{"defaults":{"model":{"primary":"  "}}}})",
       {"openai"},
       "",
       nullptr,
       json::array()},
      {R"({"agents":{"defaults":{"model":{"primary":7}}}})",
       {"openai"},
       nullptr,
       nullptr,
       json::array()},
      {R"({"agents":{"defaults":{"model":{"primary":" /x"}}}})",
       {"openai"},
       "/x",
       nullptr,
       json::array()},
      // The requested id matches after lower-casing and is answered lower-cased; the keys of
      // the maps keep the requested spelling, so no models are selected.
      {R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"}}},
          "models":{"providers":{"openai":{"models":[{"id":"gpt-4o"}]}}}})",
       {"OpenAI"},
       "openai/gpt-4o",
       "openai",
       json::array()},
      // Full Unicode lower-casing of the provider part: U+0130 is "i" and U+0307.
      {R"({"agents":{"defaults":{"model":{"primary":"\u0130x/m"}}}})",
       {"i\u0307X"},
       "\u0130x/m",
       "i\u0307x",
       json::array()},
      // Selected models: keys trimmed, in key order; the rest after "/" trimmed.
      {R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{}," openai/ o3 ":{},"openai/":{},"openai-x/y":{},
                      "OpenAI/z":{}}}}})",
       {},
       "openai/gpt-4o",
       "openai",
       json{"o3", "gpt-4o"}},
      // A provider whose entry holds only a credential is never the fallback.
      {R"({"models":{"providers":{"a":{"apiKey":"k"},"b":{"baseUrl":"https://b"}}}})",
       {" a ", "b"},
       nullptr,
       "b",
       json::array()},
  };
  // Each configuration is checked for the primary ref, the chosen provider and the selected model
  // ids.
  for (const auto& c : cases) {
    const json snapshot = snapshot_json(json::parse(c.config), c.requested, {}, {});
    EXPECT_EQ(snapshot.at("primaryModelRef"), c.primary_ref) << c.config;
    EXPECT_EQ(snapshot.at("modelProviderId"), c.provider) << c.config;
    EXPECT_EQ(snapshot.at("modelSelectedIds"), c.selected) << c.config;
  }
}

// Only requested ids appear in the per-provider maps, matched after trimming. Auth and base URL
// are trimmed, and blank or non-string ones are dropped. Credentials are reported for "zero",
// whose apiKey is 0, and for "bailian", whose entry sits under the alias "modelstudio". They are
// not reported for a blank string or an empty object. Model ids come from strings and from
// objects' "id", trimmed and de-duplicated, skipping empty, numeric and id-less items. "Upper" and
// "a b" add nothing.
TEST(SetupSnapshot, ModelEntriesPerRequestedProvider) {
  const json config = json::parse(R"({"models":{"providers":{
      "openai":{"auth":" api-key ","baseUrl":" https://o ","apiKey":false,
                "models":["a",{"id":" a "},{"name":"no id"},"",7,"c",{"id":"d"}]},
      "modelstudio":{"apiKey":[""],"models":[{"id":"q"}]},
      "blank":{"apiKey":"  ","auth":"","baseUrl":7},
      "emptyobj":{"apiKey":{}},
      "zero":{"apiKey":0},
      "notobject":"x",
      "Upper":{"auth":"token"}}}})");
  const json snapshot = snapshot_json(
      config, {" openai ", "bailian", "blank", "emptyobj", "zero", "notobject", "Upper", "a b"}, {},
      {});
  EXPECT_EQ(snapshot.at("modelAuthModeByProvider"), json({{"openai", "api-key"}}));
  EXPECT_EQ(snapshot.at("modelBaseUrlByProvider"), json({{"openai", "https://o"}}));
  EXPECT_EQ(snapshot.at("modelHasCredentialByProvider"),
            json({{"bailian", true}, {"openai", true}, {"zero", true}}));
  EXPECT_EQ(snapshot.at("modelIdsByProvider"),
            json({{"bailian", {"q"}}, {"openai", {"a", "c", "d"}}}));
  // No primary ref, so the first requested provider with an entry is chosen, and its model ids are
  // selected.
  EXPECT_EQ(snapshot.at("modelProviderId"), "openai");
  EXPECT_EQ(snapshot.at("modelSelectedIds"), json({"a", "c", "d"}));
}

// Each channel is flattened: nested objects become dotted keys, numbers and booleans become text,
// nulls are dropped. Arrays are joined with commas after trimming and dropping empty or non-scalar
// items. A string setting such as "  spaced  " is kept untrimmed. Channels whose entry is not an
// object, or is empty, are left out.
TEST(SetupSnapshot, ChannelsFlattenedAndChosen) {
  const json config = json::parse(R"({"channels":{
      "telegram":{"enabled":false,"botToken":"t"},
      "discord":{"token":"d","accounts":{"main":{"botToken":"m"}},
                 "guilds":[" g1 ","",{"x":1},"g2",null],"limit":5,"ratio":0.5,"off":null},
      "text":"x","list":[1],"empty":{},
      "matrix":{"homeserver":"  spaced  "}}})");
  const json both =
      snapshot_json(config, {}, {"telegram", " discord ", "text", "list", "empty"}, {});
  EXPECT_EQ(both.at("channelProviderId"), "discord");
  EXPECT_EQ(both.at("channelSettingsByProvider"),
            json::parse(R"({"discord":{"accounts.main.botToken":"m","guilds":"g1,g2",
                "limit":"5","ratio":"0.5","token":"d"},
                "telegram":{"botToken":"t","enabled":"false"}})"));
  EXPECT_EQ(field(config, "channelProviderId", {}, {"telegram"}), "telegram");
  EXPECT_EQ(field(config, "channelSettingsByProvider", {}, {"matrix"}),
            json::parse(R"({"matrix":{"homeserver":"  spaced  "}})"));
  // No requested id has usable settings, so no channel is chosen.
  EXPECT_EQ(field(config, "channelProviderId", {}, {"text", "empty", "bad id"}), nullptr);
}

// A tool's plugin webSearch settings win over the search section. Grok's values come from the
// "xai" plugin, and the search section's grok key is ignored. An empty brave plugin falls back to
// the search section's top-level apiKey and "brave" block. Perplexity has only the search section,
// and kimi has nothing, so it is left out. Brave's own apiKey keeps a bare key, while the other
// tools' keys carry the tool name as prefix.
TEST(SetupSnapshot, ToolsFromPluginSettingsOrTheSearchSection) {
  const json config = json::parse(R"({
      "plugins":{"entries":{
        "tavily":{"config":{"webSearch":{"apiKey":"tv"}}},
        "brave":{"config":{"webSearch":{}}},
        "xai":{"config":{"webSearch":{"apiKey":"xk","opts":{"a":true}}}}}},
      "tools":{"web":{"search":{"provider":" xai ","apiKey":"bk","brave":{"mode":"m"},
        "tavily":{"apiKey":"old"},"perplexity":{"apiKey":"p"},"grok":{"apiKey":"ignored"}}}}})");
  const json snapshot =
      snapshot_json(config, {}, {}, {"brave", "tavily", "grok", "perplexity", "kimi", "x y"});
  // The provider is the trimmed search-section value, reported as written even though "xai" was
  // not requested.
  EXPECT_EQ(snapshot.at("toolProviderId"), "xai");
  EXPECT_EQ(snapshot.at("toolSettingsByProvider"),
            json::parse(R"({"brave":{"apiKey":"bk","brave.mode":"m"},
                "grok":{"grok.apiKey":"xk","grok.opts.a":"true"},
                "perplexity":{"perplexity.apiKey":"p"},
                "tavily":{"tavily.apiKey":"tv"}})"));
  const json without_provider = json::parse(
      R"({"plugins":{"entries":{"brave":{"config":{"webSearch":{"apiKey":"b","mode":"m"}}}}}})");
  // Without a configured provider, the first requested tool that has settings is chosen, skipping
  // kimi.
  EXPECT_EQ(field(without_provider, "toolProviderId", {}, {}, {"kimi", "brave"}), "brave");
  EXPECT_EQ(field(without_provider, "toolSettingsByProvider", {}, {}, {"brave"}),
            json::parse(R"({"brave":{"apiKey":"b","brave.mode":"m"}})"));
}

TEST(SetupSnapshot, EmptySnapshotAndSettingTexts) {
  // Even the empty snapshot writes every key, in a fixed order, with nulls and empty arrays and
  // maps.
  EXPECT_EQ(records::write(empty_setup_snapshot("~/.tessoran/tessoran.json")),
            R"({"configPath":"~/.tessoran/tessoran.json","configExists":false,)"
            R"("primaryModelRef":null,"modelProviderId":null,"modelSelectedIds":[],)"
            R"("modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},)"
            R"("modelHasCredentialByProvider":{},"modelIdsByProvider":{},)"
            R"("channelProviderId":null,"channelSettingsByProvider":{},"toolProviderId":null,)"
            R"("toolSettingsByProvider":{}})");
  // Aliases trim and lower-case the id and list it first, then its partner. A blank id has none.
  EXPECT_EQ(provider_id_aliases(" BaiLian "), (Ids{"bailian", "modelstudio"}));
  EXPECT_EQ(provider_id_aliases("modelstudio"), (Ids{"modelstudio", "bailian"}));
  EXPECT_EQ(provider_id_aliases("  "), Ids{});
  // Arrays are flattened recursively, with items trimmed and empty ones skipped, then joined with
  // commas. A result with no item left is nullopt, while a bare empty string stays "".
  EXPECT_EQ(json_value_to_setting_text(json::parse(R"([[" a ",[]],true,""])")), "a,true");
  EXPECT_EQ(json_value_to_setting_text(json::parse(R"([" ",null,{}])")), std::nullopt);
  EXPECT_EQ(json_value_to_setting_text(json::parse(R"(-12)")), "-12");
  EXPECT_EQ(json_value_to_setting_text(json::parse(R"("")")), "");
}

// Every tool the save knows: the settings it writes are the settings the snapshot reports.
TEST(SetupSnapshot, GivesBackWhatTheToolsSaveWrote) {
  struct Case {
    const char* tool;
    std::vector<records::SaveChannelSetting> sent;
    SettingTexts reported;
  };
  const Case cases[] = {
      {"brave", {{"apiKey", "b"}, {"brave.mode", "pro"}}, {{"apiKey", "b"}, {"brave.mode", "pro"}}},
      {"tavily", {{"tavily.apiKey", "t"}}, {{"tavily.apiKey", "t"}}},
      {"firecrawl",
       {{"firecrawl.apiKey", "f"}, {"firecrawl.baseUrl", "https://f"}},
       {{"firecrawl.apiKey", "f"}, {"firecrawl.baseUrl", "https://f"}}},
      {"perplexity",
       {{"perplexity.apiKey", "p"}, {"perplexity.model", "sonar"}},
       {{"perplexity.apiKey", "p"}, {"perplexity.model", "sonar"}}},
      {"grok",
       {{"grok.apiKey", "x"}, {"grok.inlineCitations", "TRUE"}},
       {{"grok.apiKey", "x"}, {"grok.inlineCitations", "true"}}},
      {"kimi",
       {{"kimi.apiKey", "k"}, {"kimi.baseUrl", "https://k"}},
       {{"kimi.apiKey", "k"}, {"kimi.baseUrl", "https://k"}}},
      {"gemini",
       {{"gemini.apiKey", "g"}, {"gemini.model", "flash"}},
       {{"gemini.apiKey", "g"}, {"gemini.model", "flash"}}},
  };
  for (const auto& c : cases) {
    json document = json::object();
    ASSERT_TRUE(apply_tools_save(document, c.tool, runtime::usable_settings(c.sent)));
    auto snapshot = build_setup_snapshot(
        document, {}, {}, {"brave", "tavily", "firecrawl", "perplexity", "grok", "kimi", "gemini"},
        "/p", true);
    EXPECT_EQ(snapshot.tool_provider_id, c.tool);
    ASSERT_EQ(snapshot.tool_settings_by_provider.size(), 1u) << c.tool;
    EXPECT_EQ(snapshot.tool_settings_by_provider[c.tool], c.reported) << c.tool;
  }
}

}  // namespace
}  // namespace studio::config
