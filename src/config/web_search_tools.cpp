/*
 * Translates a web-search tool id into the runtime's name for it by scanning a fixed table, then
 * uses that name to reach the tool's webSearch object under the plugin entries. An unknown id
 * stops both functions at the first step.
 */
#include "config/web_search_tools.hpp"

#include <array>
#include <utility>

#include "config/document_lookup.hpp"

namespace studio::config {

std::optional<std::string_view> web_search_provider_name(std::string_view tool_id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNames{{
      {"brave", "brave"},
      {"tavily", "tavily"},
      {"firecrawl", "firecrawl"},
      {"perplexity", "perplexity"},
      {"grok", "xai"},
      {"kimi", "moonshot"},
      {"gemini", "google"},
  }};
  for (const auto& [id, name] : kNames) {
    if (id == tool_id) {
      return name;
    }
  }
  return std::nullopt;
}

const nlohmann::json* plugin_web_search_config(const nlohmann::json& config,
                                               std::string_view tool_id) {
  auto name = web_search_provider_name(tool_id);
  if (!name) {
    return nullptr;
  }
  // For "grok" this walks plugins, entries, xai, config, webSearch.
  return object_at(config, {"plugins", "entries", *name, "config", "webSearch"});
}

}  // namespace studio::config
