/*
 * Lists the models an instance's runtime CLI reports and groups them by provider for the catalog
 * answer. list_runtime_models picks the local or the SSH runner through the instance, parses the
 * output as JSON and hands it to catalog_groups_from_json. That function keeps only available or
 * configured entries and drops repeated keys. Failures of the run, the exit status or the parse
 * come back as Result error texts.
 */
#include "config/models_catalog.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::config {

namespace {

using nlohmann::json;
using records::CatalogModelItem;
using records::CatalogProviderGroup;

// Unlike member_of of document_lookup, takes a reference and does no type check; callers pass
// entries already known to be objects.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_tagged_configured(const json& entry) {
  const json* tags = member(entry, "tags");
  if (tags == nullptr || !tags->is_array()) {
    return false;
  }
  for (const auto& tag : *tags) {
    // Tags are compared trimmed and ASCII-lowercased, so " Configured " matches; non-text tags are
    // ignored.
    if (tag.is_string() &&
        ascii_lower(trim_white_space(tag.get_ref<const std::string&>())) == "configured") {
      return true;
    }
  }
  return false;
}

bool is_selected(const json& entry) {
  const json* available = member(entry, "available");
  // Only the boolean true counts; a text "true" or a missing member falls back to the tags.
  return (available != nullptr && available->is_boolean() && available->get<bool>()) ||
         is_tagged_configured(entry);
}

Result<std::string> run_local_models_list() {
  auto output = runtime::Instance::local().run_cli({"models", "list", "--all", "--json"});
  if (!output) {
    return fail("failed to run Tessoran models list: " + output.error());
  }
  return output;
}

Result<std::string> run_remote_models_list(
    const records::RemoteTessoranConnectionRequest& connection) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto output = ssh::run_remote_command(*session, "tessoran models list --all --json");
  if (!output) {
    return fail(std::move(output.error()));
  }
  // A completed run with a non-zero exit becomes an error here, and its standard output is not
  // parsed.
  if (output->exit_status != 0) {
    // Standard error leads here: it says why the list failed.
    std::string details = runtime::join_outputs(trim_white_space(output->stderr_text),
                                                trim_white_space(output->stdout_text));
    std::string text =
        runtime::exit_code_failure("Tessoran models list failed", output->exit_status, details);
    if (details.empty()) {
      text += '.';  // this text ends with a period even without details
    }
    return fail(std::move(text));
  }
  return runtime::normalize_cli_output(output->stdout_text);
}

}  // namespace

Result<std::vector<CatalogProviderGroup>> catalog_groups_from_json(const json& value) {
  const json* entries = &value;
  // Two shapes are accepted: a bare array, or an object whose models member is an array; anything
  // else is refused.
  if (!value.is_array()) {
    entries = value.is_object() ? member(value, "models") : nullptr;
    if (entries == nullptr || !entries->is_array()) {
      return fail("invalid models list response payload");
    }
  }
  // Keyed by provider id in byte order, which is the order the answer lists the groups in.
  std::map<std::string, std::vector<CatalogModelItem>> models_by_provider;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) {
      continue;
    }
    const json* key_value = member(entry, "key");
    if (key_value == nullptr || !key_value->is_string()) {
      continue;
    }
    std::string_view key = trim_white_space(key_value->get_ref<const std::string&>());
    // The key splits at its first slash, so "a/b/c" gives provider "a" and model "b/c".
    auto slash = key.find('/');
    if (key.empty() || slash == std::string_view::npos || !is_selected(entry)) {
      continue;
    }
    std::string model_id(key.substr(slash + 1));
    auto& models = models_by_provider[std::string(key.substr(0, slash))];
    bool listed = false;
    // A linear scan keeps the first entry of each key; a later entry with the same key, even with
    // another name, is skipped.
    for (const auto& model : models) {
      listed = listed || model.id == model_id;
    }
    if (listed) {
      continue;
    }
    std::string name;
    if (const json* given = member(entry, "name"); given != nullptr && given->is_string()) {
      name = trim_white_space(given->get_ref<const std::string&>());
    }
    // A missing, non-text or blank name falls back to the model id.
    if (name.empty()) {
      name = model_id;
    }
    models.push_back(CatalogModelItem{std::move(model_id), std::move(name)});
  }
  // The map already holds the providers in byte order; within each, the models keep the order they
  // were met in.
  return collect_catalog_models<CatalogProviderGroup>(std::move(models_by_provider));
}

Result<std::vector<CatalogProviderGroup>> list_runtime_models(
    const std::optional<records::RemoteTessoranConnectionRequest>& connection) {
  // choose runs the local runner when no connection is given and the remote one otherwise.
  auto text =
      runtime::Instance::of(connection).choose(run_local_models_list, run_remote_models_list);
  if (!text) {
    return fail(std::move(text.error()));
  }
  auto value = runtime::parse_cli_json_output(*text);
  if (!value) {
    return fail(std::move(value.error()));
  }
  return catalog_groups_from_json(*value);
}

Result<records::RuntimeModelsCatalogResponse> load_runtime_models_catalog(
    const records::LoadRuntimeModelsCatalogRequest& request) {
  auto groups = list_runtime_models(request.remote);
  if (!groups) {
    return fail(std::move(groups.error()));
  }
  return records::RuntimeModelsCatalogResponse{std::move(*groups)};
}

}  // namespace studio::config
