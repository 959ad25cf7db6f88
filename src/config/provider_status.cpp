/*
 * Computes a status word ("success", "pending" or "error") for each requested model provider,
 * channel and web-search tool from one runtime configuration document. build_provider_status trims
 * each requested id, skips blank ones, marks malformed ones "error" and hands the rest to the
 * function for their kind. A tool's status weighs three things in turn: a key in its plugin config
 * or the search section, whether the search section selects it, and a key in its environment
 * variables, reached through an EnvLookup the caller may replace. load_local_provider_status reads
 * this machine's configuration first and passes its path and existence flag through unchanged.
 */
#include "config/provider_status.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "config/credential.hpp"
#include "config/document_lookup.hpp"
#include "config/local_config_reading.hpp"
#include "config/web_search_tools.hpp"
#include "host/host.hpp"
#include "runtime/provider_id.hpp"

namespace studio::config {

namespace {

using nlohmann::json;

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kPending = "pending";
constexpr std::string_view kError = "error";

// The tools whose key may sit in a member of /tools/web/search named after the tool.
constexpr std::array<std::string_view, 6> kSearchSectionTools{"grok",   "kimi",      "gemini",
                                                              "tavily", "firecrawl", "perplexity"};

// Names come back in table order, so kimi and perplexity each have two variables to try. An id
// missing from the table gets an empty list, and no environment key ever counts for it.
std::vector<std::string_view> tool_env_vars(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kVars{{
      {"grok", "XAI_API_KEY"},
      {"kimi", "KIMI_API_KEY"},
      {"kimi", "MOONSHOT_API_KEY"},
      {"gemini", "GEMINI_API_KEY"},
      {"tavily", "TAVILY_API_KEY"},
      {"brave", "BRAVE_API_KEY"},
      {"firecrawl", "FIRECRAWL_API_KEY"},
      {"perplexity", "PERPLEXITY_API_KEY"},
      {"perplexity", "OPENROUTER_API_KEY"},
  }};
  std::vector<std::string_view> names;
  for (const auto& [tool, name] : kVars) {
    if (tool == id) {
      names.push_back(name);
    }
  }
  return names;
}

// Stops at the first variable that is set, valid UTF-8 and non-blank once trimmed. An unset
// variable, or one holding only white space, is passed over.
bool env_key_counts(std::string_view id, const EnvLookup& env) {
  for (std::string_view name : tool_env_vars(id)) {
    auto value = env(name);
    if (value && is_valid_utf8(*value) && !trim_white_space(*value).empty()) {
      return true;
    }
  }
  return false;
}

// A missing section or provider leaves `provider` empty, so no non-empty id is selected. A missing
// or non-boolean `enabled` counts as true. The trimmed provider must equal the id exactly, case
// included.
bool search_selects(const json* search, std::string_view id) {
  std::string provider;
  bool enabled = true;
  if (search != nullptr) {
    if (const json* value = member_of(search, "provider"); value && value->is_string()) {
      provider = trim_white_space(value->get_ref<const std::string&>());
    }
    if (const json* value = member_of(search, "enabled"); value && value->is_boolean()) {
      enabled = value->get<bool>();
    }
  }
  return enabled && provider == id;
}

// brave's key sits in the search section itself. Each of the six listed tools keeps its key in an
// object member named after it. Any other id never has a configuration key here.
bool configuration_key(const json* search, std::string_view id) {
  if (search == nullptr) {
    return false;
  }
  if (id == "brave") {
    return holds_credential(*search);
  }
  for (std::string_view tool : kSearchSectionTools) {
    if (tool == id) {
      const json* member = member_of(search, id);
      return member != nullptr && member->is_object() && holds_credential(*member);
    }
  }
  return false;
}

// Whether the tool's plugin is switched on. Without an entry of their own, the plugins that are
// not built in (tavily, firecrawl) count as off.
bool plugin_enabled(const json& config, std::string_view id) {
  // An object entry under the plugin name is on unless its `enabled` is the boolean false. A
  // non-object entry falls through to the default below.
  if (auto name = web_search_provider_name(id)) {
    if (const json* entry = member_of(object_at(config, {"plugins", "entries"}), *name);
        entry != nullptr && entry->is_object()) {
      const json* enabled = member_of(entry, "enabled");
      return enabled == nullptr || !enabled->is_boolean() || enabled->get<bool>();
    }
  }
  return id != "tavily" && id != "firecrawl";
}

// Keys are the trimmed ids, so " grok" and "grok" share one entry. `status` is only called for
// well-formed ids.
template <class Status>
void fill_statuses(const std::vector<std::string>& ids, std::map<std::string, std::string>& out,
                   Status status) {
  for (const auto& requested : ids) {
    const std::string id(trim_white_space(requested));
    if (id.empty()) {
      continue;
    }
    out[id] = runtime::is_well_formed_provider_id(id) ? status(id) : std::string(kError);
  }
}

}  // namespace

// The host is looked up again on every call of the returned function.
EnvLookup process_env_lookup() {
  return [](std::string_view name) { return host::current().env(name); };
}

// Providers are matched by the exact id. "success" needs a non-empty `models` array and a
// non-blank `baseUrl`. When `auth`, trimmed and lower-cased, is token, api-key or oauth+api-key,
// it also needs a credential. Example: {auth:"API-Key", baseUrl:"x", models:[1]} without a
// credential gives "error".
std::string model_provider_status(const runtime::TessoranConfig& config, std::string_view id) {
  const json* providers = object_at(config, {"models", "providers"});
  const json* entry = member_of(providers, id);
  if (entry == nullptr) {
    return std::string(kPending);
  }
  if (!entry->is_object()) {
    return std::string(kError);
  }
  const json* models = member_of(entry, "models");
  const bool has_models = models != nullptr && models->is_array() && !models->empty();
  const json* base_url = member_of(entry, "baseUrl");
  const bool has_base_url = base_url != nullptr && base_url->is_string() &&
                            !trim_white_space(base_url->get_ref<const std::string&>()).empty();
  std::string auth;
  if (const json* value = member_of(entry, "auth"); value && value->is_string()) {
    auth = ascii_lower(trim_white_space(value->get_ref<const std::string&>()));
  }
  const bool needs_key = auth == "token" || auth == "api-key" || auth == "oauth+api-key";
  const bool usable = has_models && has_base_url && (!needs_key || holds_credential(*entry));
  return std::string(usable ? kSuccess : kError);
}

std::string channel_status(const runtime::TessoranConfig& config, std::string_view id) {
  const json* channel = member_of(object_at(config, {"channels"}), id);
  if (channel == nullptr) {
    return std::string(kPending);
  }
  if (!channel->is_object()) {
    return std::string(kError);
  }
  const json* enabled = member_of(channel, "enabled");
  const bool switched_off = enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>();
  // An empty object, or `enabled: false`, is "pending" rather than "error". Any other object, even
  // {enabled:true}, is "success".
  return std::string(channel->empty() || switched_off ? kPending : kSuccess);
}

std::string web_search_tool_status(const runtime::TessoranConfig& config, std::string_view id,
                                   const EnvLookup& env) {
  const json* search = object_at(config, {"tools", "web", "search"});
  const bool selected = search_selects(search, id);
  const json* plugin = plugin_web_search_config(config, id);
  const bool plugin_key = plugin != nullptr && holds_credential(*plugin);
  const bool enabled = plugin_enabled(config, id);
  // With a configuration key, the only failure is being selected while the plugin is off.
  if (plugin_key || configuration_key(search, id)) {
    return std::string(selected && !enabled ? kError : kSuccess);
  }
  // Without a configuration key, an unselected tool is "pending" even when an environment variable
  // holds its key.
  if (!selected) {
    return std::string(kPending);
  }
  // A selected tool that has only an environment key also needs its plugin on. Example: provider
  // "tavily" with TAVILY_API_KEY set but no tavily plugin entry gives "error".
  return std::string(env_key_counts(id, env) && enabled ? kSuccess : kError);
}

records::LocalProviderStatusResponse build_provider_status(
    const runtime::TessoranConfig& config, const records::LoadLocalProviderStatusRequest& request,
    const EnvLookup& env, std::string config_path, bool config_exists) {
  records::LocalProviderStatusResponse status{.config_path = std::move(config_path),
                                              .config_exists = config_exists};
  fill_statuses(request.model_provider_ids, status.model_provider_status,
                [&](std::string_view id) { return model_provider_status(config, id); });
  fill_statuses(request.channel_provider_ids, status.channel_provider_status,
                [&](std::string_view id) { return channel_status(config, id); });
  fill_statuses(request.tool_provider_ids, status.tool_provider_status,
                [&](std::string_view id) { return web_search_tool_status(config, id, env); });
  return status;
}

Result<records::LocalProviderStatusResponse> load_local_provider_status(
    const records::LoadLocalProviderStatusRequest& request, const EnvLookup& env) {
  auto local = read_local_config_for_report();
  if (!local) {
    // The reader's error is returned as it is, with no map filled.
    return fail(std::move(local.error()));
  }
  return build_provider_status(local->config, request, env, std::move(local->path_text),
                               local->exists);
}

}  // namespace studio::config
