/*
 * Applies a web-search tool save to the configuration document. apply_tools_save marks
 * /tools/web/search with the tool, adds missing defaults and removes the tool's earlier settings
 * there, then writes each setting into the plugin entry's config.webSearch; for firecrawl it also
 * fills the fetch section from those settings. save_tools_config checks the id and filters the
 * settings, runs the edit inside the instance's write_config, and returns the written and backup
 * paths.
 */
#include "config/web_tools_save.hpp"

#include <fmt/format.h>

#include <string>

#include "common/text.hpp"
#include "config/web_search_tools.hpp"
#include "runtime/instance.hpp"
#include "runtime/provider_id.hpp"
#include "runtime/setting_values.hpp"

namespace studio::config {

namespace {

using nlohmann::json;
using runtime::ensure_object_entry;

// Only fills a default, so a value already in the document is kept.
void add_when_absent(json& object, std::string_view key, json value) {
  if (!object.contains(key)) {
    object[std::string(key)] = std::move(value);
  }
}

// The key as a path inside webSearch: without the tool's own prefix, split at ".", each piece
// trimmed, empty pieces dropped. Empty when nothing is left.
std::vector<std::string> setting_path(std::string_view key, std::string_view tool_id,
                                      std::string* resolved_key) {
  // Only a prefix equal to the tool id is stripped: under "tavily", "tavily.apiKey" becomes
  // "apiKey" while "brave.apiKey" stays whole. A key that is just "tavily." gives no path, and the
  // setting is skipped.
  if (auto dot = key.find('.'); dot != std::string_view::npos && key.substr(0, dot) == tool_id) {
    key = trim_white_space(key.substr(dot + 1));
    if (key.empty()) {
      return {};
    }
  }
  *resolved_key = std::string(key);
  std::vector<std::string> path;
  for (std::string_view piece : collect_trimmed_lines_of_text(key, U'.')) {
    path.emplace_back(piece);
  }
  return path;
}

void set_setting(json& web_search, const std::vector<std::string>& path, json value) {
  json* at = &web_search;
  // Every piece but the last becomes an object, so the path ["a","b"] writes webSearch.a.b. The
  // caller never passes an empty path, so path.back() exists.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    at = &ensure_object_entry(*at, path[i]);
  }
  (*at)[path.back()] = std::move(value);
}

void apply_fetch_section(json& config, const json& web_search) {
  json& web = ensure_object_entry(ensure_object_entry(config, "tools"), "web");
  json& firecrawl = ensure_object_entry(ensure_object_entry(web, "fetch"), "firecrawl");
  firecrawl["enabled"] = true;
  // A member missing from webSearch is not copied, so an earlier fetch value for it remains.
  for (const char* copied : {"apiKey", "baseUrl"}) {
    if (auto it = web_search.find(copied); it != web_search.end()) {
      firecrawl[copied] = *it;
    }
  }
  add_when_absent(firecrawl, "onlyMainContent", true);
  add_when_absent(firecrawl, "timeoutSeconds", 30);
}

}  // namespace

Result<void> apply_tools_save(runtime::TessoranConfig& config, std::string_view tool_id,
                              const std::vector<records::SaveChannelSetting>& settings) {
  auto runtime_name = web_search_provider_name(tool_id);
  if (!runtime_name) {
    // Returns before anything is created, so an unknown tool leaves the document unchanged.
    return fail(fmt::format("unsupported tool provider '{}'", tool_id));
  }
  const std::string id(tool_id);
  json& search = ensure_object_entry(
      ensure_object_entry(ensure_object_entry(config, "tools"), "web"), "search");
  search["enabled"] = true;
  search["provider"] = id;
  add_when_absent(search, "maxResults", 5);
  add_when_absent(search, "timeoutSeconds", 30);
  add_when_absent(search, "cacheTtlMinutes", 15);
  // The tool's settings live in its plugin entry now; an older copy here would contradict them.
  if (id == "brave") {
    search.erase("apiKey");
    search.erase("brave");
  } else {
    search.erase(id);
  }

  json& entry =
      ensure_object_entry(ensure_object_entry(ensure_object_entry(config, "plugins"), "entries"),
                          std::string(*runtime_name));
  // Only these two tools get their entry enabled here; the other entries keep whatever they hold.
  if (id == "firecrawl" || id == "tavily") {
    entry["enabled"] = true;
  }
  json& web_search = ensure_object_entry(ensure_object_entry(entry, "config"), "webSearch");
  for (const auto& setting : settings) {
    std::string key;
    auto path = setting_path(setting.key, id, &key);
    if (path.empty()) {
      continue;
    }
    set_setting(web_search, path, runtime::setting_text_to_json_value(key, setting.value));
  }
  if (id == "firecrawl") {
    // Runs after the settings loop, so the fetch section copies the apiKey and baseUrl just
    // written.
    apply_fetch_section(config, web_search);
  }
  return {};
}

Result<records::SaveProviderConfigResponse> save_tools_config(
    const records::SaveToolsConfigRequest& request) {
  auto tool_id = runtime::checked_provider_id(request.provider_id);
  if (!tool_id) {
    return fail(std::move(tool_id.error()));
  }
  const auto settings = runtime::usable_settings(request.settings);
  // The edit runs inside write_config under kSaverWriteRule; a failure of the write, such as an
  // unknown tool, comes back as written's error.
  auto written = runtime::Instance::of(request.remote)
                     .write_config(
                         [&](runtime::TessoranConfig& config) {
                           return apply_tools_save(config, *tool_id, settings);
                         },
                         runtime::kSaverWriteRule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  return records::SaveProviderConfigResponse{.config_path = std::move(written->config_path),
                                             .backup_path = std::move(written->backup_path),
                                             .provider_id = std::move(*tool_id)};
}

}  // namespace studio::config
