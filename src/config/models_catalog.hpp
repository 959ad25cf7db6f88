#pragma once

// The runtime's own catalog of models, as its CLI lists them: the models usable on one instance,
// grouped by provider, for the models tab to offer.

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "records/shared.hpp"

namespace studio::config {

// The groups of a CLI answer: the entries of a top-level array or of the array under "models"
// (else "invalid models list response payload"). An entry counts when it is an object whose
// trimmed "key" holds a "/" and which is "available" (the boolean true) or tagged "configured"
// (trimmed, any ASCII case); its provider and model ids are the key's parts around the first "/",
// its name the trimmed non-blank "name" or the model id. The first entry of a key wins. Groups
// come in ascending byte order of provider id, models in ascending byte order of id (stable).
Result<std::vector<records::CatalogProviderGroup>> catalog_groups_from_json(
    const nlohmann::json& value);

// Runs `models list --all --json` on the instance (`connection`, or this machine when absent) and
// answers its groups. Here a failed run is "failed to run Tessoran models list: <runner text>";
// remotely (fixed command text, 40-second session) a non-zero exit is "Tessoran models list failed
// (exit code: N). <stderr and stdout>" or "... (exit code: N)." when both are blank.
Result<std::vector<records::CatalogProviderGroup>> list_runtime_models(
    const std::optional<records::RemoteTessoranConnectionRequest>& connection);

// list_runtime_models for the catalog command's optional request.
Result<records::RuntimeModelsCatalogResponse> load_runtime_models_catalog(
    const records::LoadRuntimeModelsCatalogRequest& request);

}  // namespace studio::config
