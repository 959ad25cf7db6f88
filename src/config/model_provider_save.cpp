/*
 * Turns a save-models request into a checked ModelsSavePlan and writes it into the configuration
 * document on the chosen instance. plan_models_save does every refusal and trimming up front, so
 * the edit itself cannot fail. apply_models_save then sets the env credential, the primary model
 * and the per-model aliases, and the provider entry only with write_provider_config.
 * save_models_config chains the two and wraps the edit for the instance's write_config.
 */
#include "config/model_provider_save.hpp"

#include "common/text.hpp"
#include "config/primary_model_save.hpp"
#include "runtime/instance.hpp"
#include "runtime/provider_id.hpp"

namespace studio::config {

namespace {

// Absent input and input that is blank after trimming both become absent, e.g. "  " gives nullopt
// and " x " gives "x".
std::optional<std::string> trim_optional_text(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(*text);
  return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

std::string auth_word(std::string_view auth_mode, bool has_credential) {
  for (std::string_view word : {"none", "oauth", "token", "api-key", "oauth+api-key"}) {
    if (auth_mode == word) {
      return std::string(word);
    }
  }
  // Only exact, case-sensitive matches of the five words pass through; anything else, such as
  // "API-KEY", becomes "api-key" when a trimmed credential was given and "none" otherwise.
  return has_credential ? "api-key" : "none";
}

nlohmann::json models_to_json_objects(const std::vector<records::SaveModelsConfigModel>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& model : models) {
    list.push_back({{"id", model.id}, {"name", model.name}});
  }
  return list;
}

bool is_skipped_extra(const nlohmann::json& value) {
  return value.is_null() ||
         (value.is_string() && trim_white_space(value.get_ref<const std::string&>()).empty());
}

void apply_provider_entry(runtime::TessoranConfig& config, const ModelsSavePlan& plan) {
  nlohmann::json& models = runtime::ensure_object_entry(config, "models");
  models["mode"] = "merge";
  nlohmann::json& entry = runtime::ensure_object_entry(
      runtime::ensure_object_entry(models, "providers"), plan.provider_id);
  entry["api"] = plan.api;
  entry["auth"] = plan.auth;
  if (plan.base_url) {
    entry["baseUrl"] = *plan.base_url;
  }
  if (plan.env_var) {
    // A variable name wins over a literal credential: envVar "MY_KEY" writes apiKey "${MY_KEY}",
    // and the credential itself goes under env in apply_models_save.
    entry["apiKey"] = "${" + *plan.env_var + "}";
  } else if (plan.credential) {
    entry["apiKey"] = *plan.credential;
  }
  entry["models"] = models_to_json_objects(plan.models);
  // Extras are written last, so an extra whose trimmed name is api, auth, baseUrl, apiKey or
  // models replaces the value set above.
  for (const auto& [key, value] : plan.extras) {
    std::string_view name = trim_white_space(key);
    // A blank name, or a null or blank-text value, is skipped, leaving any existing member of that
    // name untouched rather than cleared.
    if (name.empty() || is_skipped_extra(value)) {
      continue;
    }
    entry[std::string(name)] = value;
  }
}

}  // namespace

std::string ModelsSavePlan::primary_model() const {
  // front() needs a non-empty list, which plan_models_save guarantees by refusing an empty one.
  return provider_id + "/" + models.front().id;
}

Result<ModelsSavePlan> plan_models_save(const records::SaveModelsConfigRequest& request) {
  auto provider_id = runtime::required_provider_id(request.provider_id);
  if (!provider_id) {
    return fail(std::move(provider_id.error()));
  }
  ModelsSavePlan plan{.provider_id = std::move(*provider_id)};
  for (const auto& model : request.models) {
    std::string_view id = trim_white_space(model.id);
    std::string_view name = trim_white_space(model.name);
    // Models with a blank id or name are dropped without notice, keeping the order of the rest; if
    // all are dropped the request is refused below.
    if (!id.empty() && !name.empty()) {
      plan.models.push_back({std::string(id), std::string(name)});
    }
  }
  if (plan.models.empty()) {
    return fail("at least one model is required");
  }
  plan.env_var = trim_optional_text(request.env_var);
  plan.credential = trim_optional_text(request.credential);
  plan.base_url = trim_optional_text(request.base_url);
  plan.api = trim_optional_text(request.api_adapter).value_or("openai-completions");
  plan.auth = auth_word(request.auth_mode, plan.credential.has_value());
  plan.write_provider_config = request.write_provider_config;
  plan.extras = request.provider_config_extras.value_or(std::map<std::string, nlohmann::json>{});
  return plan;
}

void apply_models_save(runtime::TessoranConfig& config, const ModelsSavePlan& plan) {
  if (plan.env_var && plan.credential) {
    runtime::ensure_object_entry(config, "env")[*plan.env_var] = *plan.credential;
  }
  apply_primary_model(config, plan.primary_model());
  // Runs after apply_primary_model has passed /agents/defaults through ensure_object_entry, so
  // these [] lookups reach that same entry.
  nlohmann::json& aliases = runtime::ensure_object_entry(config["agents"]["defaults"], "models");
  for (const auto& model : plan.models) {
    aliases[plan.provider_id + "/" + model.id] = nlohmann::json{{"alias", model.name}};
  }
  if (plan.write_provider_config) {
    apply_provider_entry(config, plan);
  }
}

Result<records::SaveModelsConfigResponse> save_models_config(
    const records::SaveModelsConfigRequest& request) {
  auto plan = plan_models_save(request);
  if (!plan) {
    return fail(std::move(plan.error()));
  }
  auto written = runtime::Instance::of(request.remote)
                     .write_config(runtime::infallible_edit([&](runtime::TessoranConfig& config) {
                                     apply_models_save(config, *plan);
                                   }),
                                   runtime::kSaverWriteRule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  return records::SaveModelsConfigResponse{.config_path = std::move(written->config_path),
                                           .backup_path = std::move(written->backup_path),
                                           .primary_model = plan->primary_model(),
                                           .provider_id = plan->provider_id};
}

}  // namespace studio::config
