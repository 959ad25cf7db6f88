// The web tools save as an edit of the document, and where a tool's plugin settings are found.

#include "config/web_tools_save.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/web_search_tools.hpp"
#include "runtime/setting_values.hpp"

namespace studio::config {
namespace {

using nlohmann::json;

// Turns `[[key, value], ...]` into save settings and passes them through `usable_settings`, the
// same filter the round-trip test in the snapshot tests uses.
std::vector<records::SaveChannelSetting> settings_of(const json& pairs) {
  std::vector<records::SaveChannelSetting> settings;
  for (const auto& pair : pairs) {
    settings.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return runtime::usable_settings(settings);
}

// Search-section defaults that each save adds where the document has no value of its own.
constexpr const char* kSearchDefaults =
    R"("cacheTtlMinutes":15,"enabled":true,"maxResults":5,"timeoutSeconds":30)";

// Expected search section: the defaults, the provider, then any extra members. For example,
// search_with("kimi") is the four defaults followed by "provider":"kimi".
std::string search_with(const std::string& provider, const std::string& more = "") {
  return std::string("{") + kSearchDefaults + ",\"provider\":\"" + provider + "\"" +
         (more.empty() ? "" : "," + more) + "}";
}

TEST(ToolsSaveEdit, WritesSearchSectionPluginEntryAndFetchSection) {
  struct Case {
    const char* tool;
    std::string before;
    const char* settings;  // [[key, value], ...]
    std::string after;
  };
  // Brave moves its settings into its plugin entry and strips the old apiKey and brave block from
  // the search section. The section's own maxResults 10 and null timeout are kept, and the
  // defaults fill the rest. Grok writes the "xai" entry and removes only its own block, so kimi's
  // stays. It also turns enabled false into true.
  const Case cases[] = {
      {"brave",
       R"({"tools":{"web":{"search":{"apiKey":"old","brave":{"mode":"x"},"maxResults":10,
            "timeoutSeconds":null}}}})",
       R"([["apiKey"," k1 "],["brave.mode","pro"],["brave","whole"]])",
       R"({"plugins":{"entries":{"brave":{"config":{"webSearch":{"apiKey":"k1","brave":"whole",
            "mode":"pro"}}}}},
          "tools":{"web":{"search":{"cacheTtlMinutes":15,"enabled":true,"maxResults":10,
            "provider":"brave","timeoutSeconds":null}}}})"},
      {"grok",
       R"({"tools":{"web":{"search":{"grok":{"apiKey":"old"},"kimi":{"apiKey":"stays"},
            "enabled":false}}}})",
       R"([["grok.apiKey","xk"],["grok.model","grok-4"]])",
       R"({"plugins":{"entries":{"xai":{"config":{"webSearch":{"apiKey":"xk","model":"grok-4"}}}}},
          "tools":{"web":{"search":)" +
           search_with("grok", R"("kimi":{"apiKey":"stays"})") + "}}}"},
      {"firecrawl", R"({"tools":{"web":{"fetch":{"firecrawl":{"onlyMainContent":false}}}}})",
       R"([["firecrawl.apiKey","fc"],["firecrawl.baseUrl","https://fc.test"],
           ["firecrawl.","skipped"],["...","skipped"],["firecrawl.blank","  "]])",
       R"({"plugins":{"entries":{"firecrawl":{"config":{"webSearch":{"apiKey":"fc",
            "baseUrl":"https://fc.test"}},"enabled":true}}},
          "tools":{"web":{"fetch":{"firecrawl":{"apiKey":"fc","baseUrl":"https://fc.test",
            "enabled":true,"onlyMainContent":false,"timeoutSeconds":30}},
            "search":)" +
           search_with("firecrawl") + "}}}"},
      {"firecrawl",
       R"({"plugins":{"entries":{"firecrawl":{"enabled":false,"config":{"webSearch":
            {"apiKey":"earlier"}}}}}})",
       "[]",
       R"({"plugins":{"entries":{"firecrawl":{"config":{"webSearch":{"apiKey":"earlier"}},
            "enabled":true}}},
          "tools":{"web":{"fetch":{"firecrawl":{"apiKey":"earlier","enabled":true,
            "onlyMainContent":true,"timeoutSeconds":30}},"search":)" +
           search_with("firecrawl") + "}}}"},
      {"tavily", "{}", R"([["tavily.apiKey","tv"]])",
       R"({"plugins":{"entries":{"tavily":{"config":{"webSearch":{"apiKey":"tv"}},
            "enabled":true}}},"tools":{"web":{"search":)" +
           search_with("tavily") + "}}}"},
      {"perplexity",
       R"({"plugins":{"entries":{"perplexity":{"enabled":false,"config":{"webSearch":
            {"old":"stays","a":"replaced"}}}}}})",
       R"([["perplexity.a.b","1"],["gemini.model","g"],["perplexity.x","first"],
           ["perplexity.x","second"],["perplexity. spaced . key ","{k: [1]}"]])",
       R"({"plugins":{"entries":{"perplexity":{"enabled":false,"config":{"webSearch":{
            "a":{"b":1},"gemini":{"model":"g"},"old":"stays","spaced":{"key":{"k":[1]}},
            "x":"second"}}}}},
          "tools":{"web":{"search":)" +
           search_with("perplexity") + "}}}"},
      {"kimi", R"({"plugins":{"entries":"no"},"tools":"no"})", R"([["channels","a,b"]])",
       R"({"plugins":{"entries":{"moonshot":{"config":{"webSearch":{"channels":["a","b"]}}}}},
          "tools":{"web":{"search":)" +
           search_with("kimi") + "}}}"},
  };
  // The save edits `document` in place, so the edited document is compared to the expected one.
  for (const auto& c : cases) {
    json document = json::parse(c.before);
    auto edited = apply_tools_save(document, c.tool, settings_of(json::parse(c.settings)));
    ASSERT_TRUE(edited.has_value()) << c.tool;
    EXPECT_EQ(document, json::parse(c.after)) << c.tool << "\n" << document.dump(2);
  }
}

// Tool names match exactly: capitalised, unknown and runtime-side names such as "xai" are all
// refused.
TEST(ToolsSaveEdit, RefusesAToolTheRuntimeDoesNotKnowWithoutChangingTheDocument) {
  for (const char* tool : {"Tavily", "bing", "xai"}) {
    json document = {{"tools", {{"web", {{"search", {{"provider", "brave"}}}}}}}};
    const json before = document;
    auto edited = apply_tools_save(document, tool, {});
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error(), std::string("unsupported tool provider '") + tool + "'");
    // A refusal must leave the document untouched.
    EXPECT_EQ(document, before);
  }
}

TEST(WebSearchTools, RuntimeNamesAndPluginSettings) {
  // Three tools map to a different runtime plugin name and the rest keep their own. Matching is
  // exact, so a space or a capital letter gives none.
  EXPECT_EQ(web_search_provider_name("grok"), "xai");
  EXPECT_EQ(web_search_provider_name("kimi"), "moonshot");
  EXPECT_EQ(web_search_provider_name("gemini"), "google");
  EXPECT_EQ(web_search_provider_name("brave"), "brave");
  EXPECT_EQ(web_search_provider_name(" brave"), std::nullopt);
  EXPECT_EQ(web_search_provider_name("Brave"), std::nullopt);

  const json config = json::parse(R"({"plugins":{"entries":{
      "moonshot":{"config":{"webSearch":{"apiKey":"m"}}},
      "google":{"config":{"webSearch":"text"}},
      "brave":{"config":[]},
      "xai":"off"}}})");
  // The lookup goes through the runtime name ("kimi" reads the "moonshot" entry) and returns a
  // pointer only when config.webSearch is an object.
  const json* kimi = plugin_web_search_config(config, "kimi");
  ASSERT_NE(kimi, nullptr);
  EXPECT_EQ(*kimi, json({{"apiKey", "m"}}));
  // Non-object webSearch, config or entry give null, as do a missing entry and a runtime name
  // given in place of a tool name.
  for (const char* tool : {"gemini", "brave", "grok", "tavily", "moonshot"}) {
    EXPECT_EQ(plugin_web_search_config(config, tool), nullptr) << tool;
  }
  EXPECT_EQ(plugin_web_search_config(json::array(), "kimi"), nullptr);
}

}  // namespace
}  // namespace studio::config
