#pragma once

// The web-search tools the runtime knows and where a tool's settings live in its configuration:
// under the runtime's own name for the tool in /plugins/entries, at config.webSearch.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace studio::config {

// The runtime's name of the web-search tool `tool_id` (compared exactly, not trimmed): "grok" is
// "xai", "kimi" "moonshot", "gemini" "google"; "brave", "tavily", "firecrawl" and "perplexity"
// keep their ids; any other id has none.
std::optional<std::string_view> web_search_provider_name(std::string_view tool_id);

// The object at /plugins/entries/<runtime name>/config/webSearch of `config`, or nothing when the
// tool has no runtime name or any step on the way is missing or not an object.
const nlohmann::json* plugin_web_search_config(const nlohmann::json& config,
                                               std::string_view tool_id);

}  // namespace studio::config
