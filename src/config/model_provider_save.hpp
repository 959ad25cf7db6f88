#pragma once

// Saving a model provider: its models as aliases, the first of them as the agents' primary model,
// the credential under `env` when it is named by a variable, and, when asked, the provider's own
// entry under /models/providers. On this machine or on the instance's remote host.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

// A request checked and trimmed: everything the edit needs, nothing it must still refuse.
struct ModelsSavePlan {
  std::string provider_id;                             // trimmed, not blank
  std::vector<records::SaveModelsConfigModel> models;  // trimmed, both parts non-empty, in order
  std::optional<std::string> env_var;                  // trimmed; absent when blank
  std::optional<std::string> credential;               // trimmed; absent when blank
  std::optional<std::string> base_url;                 // trimmed; absent when blank
  std::string api;   // the adapter, "openai-completions" when none
  std::string auth;  // the auth word written
  bool write_provider_config = false;
  std::map<std::string, nlohmann::json> extras;  // as sent

  // provider id + "/" + the first model's id.
  std::string primary_model() const;
};

// The checks, before any file or host is touched: "providerId is required", then "at least one
// model is required". The provider id's characters are not checked.
Result<ModelsSavePlan> plan_models_save(const records::SaveModelsConfigRequest& request);

// The edit of the document (an object): `env` (only with both a variable name and a
// credential), /agents/defaults/model/primary, one alias member per model under
// /agents/defaults/models, and with write_provider_config /models/mode and the provider entry,
// whose members the save does not name stay as they were.
void apply_models_save(runtime::TessoranConfig& config, const ModelsSavePlan& plan);

// The whole save on the instance the request names; answers the written file's path and the
// backup copy made of it (null when there was no file).
Result<records::SaveModelsConfigResponse> save_models_config(
    const records::SaveModelsConfigRequest& request);

}  // namespace studio::config
