/*
 * Builds the setup snapshot, which says what a configuration holds about the primary model, the
 * model providers, channels and web-search tools the caller asks about, from a local or remote
 * document. build_setup_snapshot runs fixed steps: the primary reference, its provider, the
 * provider entries, a fallback provider, the selected models, channels, then tools. Later steps
 * read fields the earlier ones filled, so their order matters. Channel and tool settings are
 * flattened into dotted key → text maps by flatten_json_settings. The two loaders differ only in
 * where the document comes from, and a remote host with no configuration file gives the empty
 * snapshot.
 */
#include "config/setup_snapshot.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "config/credential.hpp"
#include "config/document_lookup.hpp"
#include "config/local_config_reading.hpp"
#include "config/web_search_tools.hpp"
#include "runtime/provider_id.hpp"
#include "runtime/remote_config.hpp"

namespace studio::config {

namespace {

using nlohmann::json;
using records::SetupSnapshotResponse;

// Only reported as the snapshot's path, as literal text with "~" unexpanded.
constexpr std::string_view kRemoteConfigPath = "~/.tessoran/tessoran.json";

// A member that is missing, not a string or blank after trimming gives nothing.
std::optional<std::string> trimmed_text_member(const json& object, std::string_view key) {
  const json* value = member_of(&object, key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(value->get_ref<const std::string&>());
  return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The model ids an entry's `models` lists: object elements by their `id`, text elements as they
// are; trimmed, blank ones and repeats dropped.
std::vector<std::string> entry_model_ids(const json& entry) {
  std::vector<std::string> ids;
  const json* models = member_of(&entry, "models");
  if (models == nullptr || !models->is_array()) {
    return ids;
  }
  for (const json& model : *models) {
    // A non-object element is taken as the id itself. Example: ["a", {"id":" a "}, {"id":""}, 3]
    // gives ["a"].
    const json* id = model.is_object() ? member_of(&model, "id") : &model;
    if (id == nullptr || !id->is_string()) {
      continue;
    }
    std::string trimmed(trim_white_space(id->get_ref<const std::string&>()));
    if (!trimmed.empty() && !contains(ids, trimmed)) {
      ids.push_back(std::move(trimmed));
    }
  }
  return ids;
}

// The provider part of the primary reference: before its first "/", trimmed and lower-cased.
std::optional<std::string> primary_provider_part(std::string_view reference) {
  // With no "/" there is no provider. Example: " OpenAI /gpt" gives "openai".
  auto slash = reference.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  std::string part = unicode_lower(trim_white_space(reference.substr(0, slash)));
  return part.empty() ? std::nullopt : std::optional<std::string>(std::move(part));
}

void read_primary_model(const json& config, SetupSnapshotResponse& snapshot) {
  const json* primary = member_of(object_at(config, {"agents", "defaults", "model"}), "primary");
  if (primary == nullptr || !primary->is_string()) {
    return;
  }
  // A string that is blank is stored as the empty text, not left unset. It has no "/", so it
  // yields no provider.
  snapshot.primary_model_ref =
      std::string(trim_white_space(primary->get_ref<const std::string&>()));
}

// The requested provider the primary model belongs to (lower-cased), else the provider part
// itself, requested or not.
std::optional<std::string> primary_provider(const std::optional<std::string>& reference,
                                            const std::vector<std::string>& model_ids) {
  if (!reference) {
    return std::nullopt;
  }
  auto part = primary_provider_part(*reference);
  if (!part) {
    return std::nullopt;
  }
  // The requested spelling is returned, lower-cased. Example: part "modelstudio" and requested
  // "Bailian" give "bailian", because the aliases of "bailian" include "modelstudio".
  for (const auto& requested : model_ids) {
    std::string lowered = unicode_lower(trim_white_space(requested));
    if (!lowered.empty() && contains(provider_id_aliases(lowered), *part)) {
      return lowered;
    }
  }
  return part;
}

void read_model_entries(const json* providers, const std::vector<std::string>& model_ids,
                        SetupSnapshotResponse& snapshot) {
  if (providers == nullptr) {
    return;
  }
  for (const auto& requested : model_ids) {
    // Map keys are the trimmed ids as requested, case kept. Aliases come from the lower-cased id,
    // so a request for "OpenAI" finds an "openai" entry and stores it under "OpenAI".
    const std::string id(trim_white_space(requested));
    if (!runtime::is_well_formed_provider_id(id)) {
      continue;
    }
    const json* entry = nullptr;
    for (const auto& alias : provider_id_aliases(id)) {
      if ((entry = member_of(providers, alias)) != nullptr) {
        break;
      }
    }
    if (entry == nullptr || !entry->is_object()) {
      continue;
    }
    if (auto auth = trimmed_text_member(*entry, "auth")) {
      snapshot.model_auth_mode_by_provider[id] = std::move(*auth);
    }
    if (auto base_url = trimmed_text_member(*entry, "baseUrl")) {
      snapshot.model_base_url_by_provider[id] = std::move(*base_url);
    }
    // The flag is only ever set to true; without a credential the provider has no key in that map.
    if (holds_credential(*entry)) {
      snapshot.model_has_credential_by_provider[id] = true;
    }
    if (auto ids = entry_model_ids(*entry); !ids.empty()) {
      snapshot.model_ids_by_provider[id] = std::move(ids);
    }
  }
}

// The first requested provider whose entry says something besides a credential.
std::optional<std::string> fallback_provider(const std::vector<std::string>& model_ids,
                                             const SetupSnapshotResponse& snapshot) {
  // Runs only when the primary reference gives no provider. It checks the maps read_model_entries
  // filled, under the same trimmed keys.
  for (const auto& requested : model_ids) {
    const std::string id(trim_white_space(requested));
    if (!id.empty() && (snapshot.model_ids_by_provider.contains(id) ||
                        snapshot.model_auth_mode_by_provider.contains(id) ||
                        snapshot.model_base_url_by_provider.contains(id))) {
      return id;
    }
  }
  return std::nullopt;
}

// Alias keys are trimmed and matched case-sensitively against "<provider>/". Example: provider
// "openai" and key " openai/gpt-4o " give "gpt-4o".
void read_selected_models(const json& config, SetupSnapshotResponse& snapshot) {
  if (!snapshot.model_provider_id) {
    return;
  }
  const std::string prefix = *snapshot.model_provider_id + "/";
  if (const json* aliases = object_at(config, {"agents", "defaults", "models"})) {
    for (const auto& [key, value] : aliases->items()) {
      std::string_view trimmed = trim_white_space(key);
      if (!trimmed.starts_with(prefix)) {
        continue;
      }
      std::string_view model = trim_white_space(trimmed.substr(prefix.size()));
      if (!model.empty()) {
        snapshot.model_selected_ids.emplace_back(model);
      }
    }
  }
  if (snapshot.model_selected_ids.empty()) {
    // The lookup uses model_provider_id as it is, so the listed models are found only when it
    // matches a requested id's stored spelling.
    if (auto it = snapshot.model_ids_by_provider.find(*snapshot.model_provider_id);
        it != snapshot.model_ids_by_provider.end()) {
      snapshot.model_selected_ids = it->second;
    }
  }
}

// The chosen channel is the first requested one with settings that is not switched off. A channel
// whose object yields no flattened settings is skipped entirely.
void read_channels(const json* channels, const std::vector<std::string>& channel_ids,
                   SetupSnapshotResponse& snapshot) {
  std::optional<std::string> first_with_settings;
  for (const auto& requested : channel_ids) {
    const std::string id(trim_white_space(requested));
    if (!runtime::is_well_formed_provider_id(id)) {
      continue;
    }
    const json* channel = member_of(channels, id);
    if (channel == nullptr || !channel->is_object()) {
      continue;
    }
    SettingTexts settings;
    flatten_json_settings("", *channel, settings);
    // `enabled` is itself flattened, so {enabled:false} still gives the setting enabled=false and
    // is kept.
    if (settings.empty()) {
      continue;
    }
    snapshot.channel_settings_by_provider[id] = std::move(settings);
    if (!first_with_settings) {
      first_with_settings = id;
    }
    const json* enabled = member_of(channel, "enabled");
    const bool disabled = enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>();
    if (!snapshot.channel_provider_id && !disabled) {
      snapshot.channel_provider_id = id;
    }
  }
  // Every channel with settings is switched off: the first of them is still the one to show.
  if (!snapshot.channel_provider_id) {
    snapshot.channel_provider_id = first_with_settings;
  }
}

// Each plugin key is prefixed "<id>.<key>". For brave, apiKey stays bare and the others become
// "brave.<key>", the same keys search_tool_settings produces from the search section.
SettingTexts plugin_tool_settings(const json& config, const std::string& id) {
  SettingTexts settings;
  const json* plugin = plugin_web_search_config(config, id);
  if (plugin == nullptr) {
    return settings;
  }
  for (const auto& [key, value] : plugin->items()) {
    std::string prefix;
    if (id == "brave") {
      prefix = key == "apiKey" ? key : "brave." + key;
    } else {
      prefix = id + "." + key;
    }
    flatten_json_settings(prefix, value, settings);
  }
  return settings;
}

SettingTexts search_tool_settings(const json* search, const std::string& id) {
  SettingTexts settings;
  if (search == nullptr) {
    return settings;
  }
  // brave reads `apiKey` and `brave` from the section itself. Any other tool reads the member
  // named after it, and a non-object value there gives the single key "<id>".
  if (id == "brave") {
    for (const char* key : {"apiKey", "brave"}) {
      if (const json* value = member_of(search, key)) {
        flatten_json_settings(key, *value, settings);
      }
    }
  } else if (const json* value = member_of(search, id)) {
    flatten_json_settings(id, *value, settings);
  }
  return settings;
}

void read_tools(const json& config, const json* search, const std::vector<std::string>& tool_ids,
                SetupSnapshotResponse& snapshot) {
  if (search != nullptr) {
    // The search section's provider is taken trimmed even when it is not among the requested ids.
    // Only without one does the first requested tool that has settings become the provider.
    snapshot.tool_provider_id = trimmed_text_member(*search, "provider");
  }
  for (const auto& requested : tool_ids) {
    const std::string id(trim_white_space(requested));
    if (!runtime::is_well_formed_provider_id(id)) {
      continue;
    }
    // Settings held by the plugin entry win; the search section's are an older layout.
    SettingTexts settings = plugin_tool_settings(config, id);
    if (settings.empty()) {
      settings = search_tool_settings(search, id);
    }
    if (settings.empty()) {
      continue;
    }
    if (!snapshot.tool_provider_id) {
      snapshot.tool_provider_id = id;
    }
    snapshot.tool_settings_by_provider[id] = std::move(settings);
  }
}

}  // namespace

// The lower-cased, trimmed id comes first, then its partner for bailian and modelstudio. A blank
// id gives no aliases.
std::vector<std::string> provider_id_aliases(std::string_view id) {
  std::string lowered = unicode_lower(trim_white_space(id));
  if (lowered.empty()) {
    return {};
  }
  std::vector<std::string> aliases{lowered};
  if (lowered == "bailian") {
    aliases.emplace_back("modelstudio");
  } else if (lowered == "modelstudio") {
    aliases.emplace_back("bailian");
  }
  return aliases;
}

// Numbers use the JSON text, for example 1.5 gives "1.5", and strings are kept untrimmed. Arrays
// join their non-blank element texts with ",", nested arrays included: [" a ", 2, null, {}] gives
// "a,2". Objects, null and an array with no usable element give nothing.
std::optional<std::string> json_value_to_setting_text(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value.dump();
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::array: {
      std::string joined;
      bool any = false;
      for (const json& element : value) {
        auto text = json_value_to_setting_text(element);
        if (!text) {
          continue;
        }
        std::string_view trimmed = trim_white_space(*text);
        if (trimmed.empty()) {
          continue;
        }
        if (any) {
          joined.push_back(',');
        }
        joined.append(trimmed);
        any = true;
      }
      return any ? std::optional<std::string>(std::move(joined)) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Objects recurse with dotted keys. Example: prefix "x" and {"a":{"b":1},"c":[]} give only
// x.a.b=1. A scalar with an empty prefix is dropped, and a later write to the same key replaces
// the earlier one.
void flatten_json_settings(const std::string& prefix, const json& value, SettingTexts& settings) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      flatten_json_settings(prefix.empty() ? key : prefix + "." + key, member, settings);
    }
    return;
  }
  if (prefix.empty()) {
    return;
  }
  if (auto text = json_value_to_setting_text(value)) {
    settings[prefix] = std::move(*text);
  }
}

SetupSnapshotResponse build_setup_snapshot(const runtime::TessoranConfig& config,
                                           const std::vector<std::string>& model_ids,
                                           const std::vector<std::string>& channel_ids,
                                           const std::vector<std::string>& tool_ids,
                                           std::string config_path, bool config_exists) {
  SetupSnapshotResponse snapshot = empty_setup_snapshot(std::move(config_path));
  snapshot.config_exists = config_exists;
  read_primary_model(config, snapshot);
  snapshot.model_provider_id = primary_provider(snapshot.primary_model_ref, model_ids);
  read_model_entries(object_at(config, {"models", "providers"}), model_ids, snapshot);
  // The fallback needs the provider maps, so it runs after the entries are read.
  if (!snapshot.model_provider_id) {
    snapshot.model_provider_id = fallback_provider(model_ids, snapshot);
  }
  // The selected models need the provider settled, so this step comes after both ways of choosing
  // it.
  read_selected_models(config, snapshot);
  read_channels(object_at(config, {"channels"}), channel_ids, snapshot);
  read_tools(config, object_at(config, {"tools", "web", "search"}), tool_ids, snapshot);
  return snapshot;
}

SetupSnapshotResponse empty_setup_snapshot(std::string config_path) {
  SetupSnapshotResponse snapshot;
  snapshot.config_path = std::move(config_path);
  // All other fields keep their defaults.
  snapshot.config_exists = false;
  return snapshot;
}

Result<SetupSnapshotResponse> load_local_setup_snapshot(
    const records::LoadLocalSetupSnapshotRequest& request) {
  auto local = read_local_config_for_report();
  if (!local) {
    return fail(std::move(local.error()));
  }
  return build_setup_snapshot(local->config, request.model_provider_ids,
                              request.channel_provider_ids, request.tool_provider_ids,
                              std::move(local->path_text), local->exists);
}

Result<SetupSnapshotResponse> load_remote_setup_snapshot(
    const records::LoadRemoteSetupSnapshotRequest& request) {
  auto text = runtime::read_remote_config(request.connection());
  if (!text) {
    return fail(std::move(text.error()));
  }
  // A remote host without a configuration file is not an error; it gives the empty snapshot with
  // the remote path.
  if (!*text) {
    return empty_setup_snapshot(std::string(kRemoteConfigPath));
  }
  auto config = runtime::parse_remote_config_text(**text);
  // Unlike load_remote_role_profile, a text that does not parse fails the call here.
  if (!config) {
    return fail(std::move(config.error()));
  }
  return build_setup_snapshot(*config, request.model_provider_ids, request.channel_provider_ids,
                              request.tool_provider_ids, std::string(kRemoteConfigPath), true);
}

}  // namespace studio::config
