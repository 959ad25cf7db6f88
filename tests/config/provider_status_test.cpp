// The local provider status words: document and environment in, words out.

#include "config/provider_status.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace studio::config {
namespace {

using nlohmann::json;
using Env = std::map<std::string, std::string>;

// Moves the map into the lambda, so the lookup owns its copy. A missing name gives nullopt, never
// an empty string.
EnvLookup lookup_in(Env env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
}

// An absent entry is pending. A non-object entry, an empty "models" list, or a missing or blank
// "baseUrl" is an error. With "api-key" or "oauth+api-key" as auth, a missing or blank apiKey is
// an error. Other auth words, or no auth, succeed without a key; with "token" a non-string apiKey
// does not matter.
TEST(ProviderStatus, ModelProviders) {
  struct Case {
    const char* entry;  // the member "openai" of /models/providers; null: none
    const char* word;
  };
  const Case cases[] = {
      {nullptr, "pending"},
      {R"("text")", "error"},
      {"{}", "error"},
      {R"({"models":[{}],"baseUrl":"https://o","auth":"api-key"})", "error"},
      {R"({"models":[{}],"baseUrl":"https://o","auth":"oauth"})", "success"},
      {R"({"models":[{}],"baseUrl":"https://o"})", "success"},
      {R"({"models":[{}],"baseUrl":"https://o","auth":" API-Key ","apiKey":"k"})", "success"},
      {R"({"models":[{}],"baseUrl":"https://o","auth":"token","apiKey":false})", "success"},
      {R"({"models":[{}],"baseUrl":"https://o","auth":"oauth+api-key","apiKey":" "})", "error"},
      {R"({"models":[{}],"apiKey":"k"})", "error"},
      {R"({"models":[],"baseUrl":"https://o"})", "error"},
      {R"({"models":[{}],"baseUrl":"  "})", "error"},
  };
  for (const auto& c : cases) {
    // Every case starts from a document whose providers object is empty, so the nullptr case tests
    // a provider that is simply not there.
    json config = {{"models", {{"providers", json::object()}}}};
    if (c.entry != nullptr) {
      config["models"]["providers"]["openai"] = json::parse(c.entry);
    }
    EXPECT_EQ(model_provider_status(config, "openai"), c.word) << (c.entry ? c.entry : "none");
  }
  // An empty "modelstudio" entry leaves "bailian" pending, unlike the empty "openai" entry above,
  // which is an error.
  const json aliased = json::parse(R"({"models":{"providers":{"modelstudio":{}}}})");
  EXPECT_EQ(model_provider_status(aliased, "bailian"), "pending");
  // When /models is an array there is no providers table, and the word is pending rather than
  // error.
  EXPECT_EQ(model_provider_status(json::parse(R"({"models":[]})"), "openai"), "pending");
}

// A non-object channel is an error, and an empty one or one with "enabled": false is pending. A
// "botToken" makes it success. "enabled" as the string "false" does not turn the channel off, and
// that entry reports success with no token.
TEST(ProviderStatus, Channels) {
  const json config = json::parse(R"({"channels":{"text":"x","empty":{},
      "off":{"enabled":false,"botToken":"t"},"token":{"botToken":"t"},
      "weird":{"enabled":"false"}}})");
  const std::pair<const char*, const char*> cases[] = {
      {"text", "error"},    {"empty", "pending"}, {"off", "pending"},
      {"token", "success"}, {"weird", "success"}, {"absent", "pending"},
  };
  for (const auto& [id, word] : cases) {
    EXPECT_EQ(channel_status(config, id), word) << id;
  }
  // A channels array holds no entries, so even the "token" id is pending.
  EXPECT_EQ(channel_status(json::parse(R"({"channels":[]})"), "token"), "pending");
}

TEST(ProviderStatus, WebSearchTools) {
  struct Case {
    const char* name;
    const char* tool;
    const char* config;
    Env env;
    const char* word;
  };
  // A configured key gives success whether or not search is on. A tool that is selected but has no
  // usable key is an error. A key only in the environment also needs the plugin entry enabled. A
  // plugin key under a disabled plugin is an error only while its tool is selected. The selected
  // provider is trimmed and compared with the tool id, not the runtime name, so "xai" leaves grok
  // pending. Blank or non-UTF-8 variables do not count. A non-object plugin entry counts as off,
  // and one without "enabled" counts as on.
  const Case cases[] = {
      {"brave key in the section, selected",
       "brave",
       R"({"tools":{"web":{"search":{"provider":"brave","apiKey":"k"}}}})",
       {},
       "success"},
      {"brave key in the section, search off",
       "brave",
       R"({"tools":{"web":{"search":{"provider":"brave","apiKey":"k","enabled":false}}}})",
       {},
       "success"},
      {"tavily selected, key only in the environment, no plugin entry",
       "tavily",
       R"({"tools":{"web":{"search":{"provider":"tavily"}}}})",
       {{"TAVILY_API_KEY", "t"}},
       "error"},
      {"tavily selected, key in the environment, plugin on",
       "tavily",
       R"({"tools":{"web":{"search":{"provider":"tavily"}}},
           "plugins":{"entries":{"tavily":{"enabled":true}}}})",
       {{"TAVILY_API_KEY", "t"}},
       "success"},
      {"tavily plugin key, selected, plugin off",
       "tavily",
       R"({"tools":{"web":{"search":{"provider":"tavily"}}},
           "plugins":{"entries":{"tavily":{"enabled":false,
             "config":{"webSearch":{"apiKey":"t"}}}}}})",
       {},
       "error"},
      {"tavily plugin key, not selected, plugin off",
       "tavily",
       R"({"plugins":{"entries":{"tavily":{"enabled":false,
             "config":{"webSearch":{"apiKey":"t"}}}}}})",
       {},
       "success"},
      {"grok selected, blank variable",
       "grok",
       R"({"tools":{"web":{"search":{"provider":"grok"}}}})",
       {{"XAI_API_KEY", "  "}},
       "error"},
      {"grok selected, variable not UTF-8",
       "grok",
       R"({"tools":{"web":{"search":{"provider":"grok"}}}})",
       {{"XAI_API_KEY", "\xff"}},
       "error"},
      {"grok selected, variable set",
       "grok",
       R"({"tools":{"web":{"search":{"provider":" grok "}}}})",
       {{"XAI_API_KEY", "x"}},
       "success"},
      {"provider is the runtime name, not the tool id",
       "grok",
       R"({"tools":{"web":{"search":{"provider":"xai"}}}})",
       {{"XAI_API_KEY", "x"}},
       "pending"},
      {"perplexity selected with the second variable only",
       "perplexity",
       R"({"tools":{"web":{"search":{"provider":"perplexity"}}}})",
       {{"OPENROUTER_API_KEY", "o"}},
       "success"},
      {"kimi key in its section member",
       "kimi",
       R"({"tools":{"web":{"search":{"kimi":{"apiKey":"k"}}}}})",
       {},
       "success"},
      {"kimi section member not an object",
       "kimi",
       R"({"tools":{"web":{"search":{"kimi":"k"}}}})",
       {},
       "pending"},
      {"unknown tool selected",
       "bing",
       R"({"tools":{"web":{"search":{"provider":"bing"}}}})",
       {},
       "error"},
      {"unknown tool not selected", "bing", "{}", {{"BRAVE_API_KEY", "b"}}, "pending"},
      {"no search section: enabled, no provider",
       "gemini",
       "{}",
       {{"GEMINI_API_KEY", "g"}},
       "pending"},
      {"firecrawl plugin entry not an object counts as off",
       "firecrawl",
       R"({"tools":{"web":{"search":{"provider":"firecrawl","firecrawl":{"apiKey":"f"}}}},
           "plugins":{"entries":{"firecrawl":true}}})",
       {},
       "error"},
      {"gemini plugin entry without enabled counts as on",
       "gemini",
       R"({"tools":{"web":{"search":{"provider":"gemini"}}},
           "plugins":{"entries":{"google":{"config":{"webSearch":{"apiKey":"g"}}}}}})",
       {},
       "success"},
  };
  // Each case reads its environment only through the lookup, so the process environment plays no
  // part.
  for (const auto& c : cases) {
    EXPECT_EQ(web_search_tool_status(json::parse(c.config), c.tool, lookup_in(c.env)), c.word)
        << c.name;
  }
}

// Ids are trimmed before they become keys, so " openai " and "openai" collapse into one entry and
// blank ids are dropped. Ids with a blank inside, a slash or a quote are kept as keys but report
// error without being looked up. With an empty document, the valid ids are all pending.
TEST(ProviderStatus, MapsKeyedByTrimmedIdsWithMalformedIdsInError) {
  records::LoadLocalProviderStatusRequest request;
  request.model_provider_ids = {" openai ", "openai", "a b", "a/b", "  "};
  request.channel_provider_ids = {"telegram", "bad'id"};
  request.tool_provider_ids = {"brave", " "};
  auto status = build_provider_status(json::object(), request, lookup_in({}), "/p", false);
  EXPECT_EQ(status.model_provider_status,
            (std::map<std::string, std::string>{
                {"openai", "pending"}, {"a b", "error"}, {"a/b", "error"}}));
  EXPECT_EQ(status.channel_provider_status,
            (std::map<std::string, std::string>{{"telegram", "pending"}, {"bad'id", "error"}}));
  EXPECT_EQ(status.tool_provider_status,
            (std::map<std::string, std::string>{{"brave", "pending"}}));
}

}  // namespace
}  // namespace studio::config
