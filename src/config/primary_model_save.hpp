#pragma once

// Saving the model the runtime's agents use unless told otherwise: /agents/defaults/model/primary,
// on this machine or on the instance's remote host.

#include <string_view>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

// Sets /agents/defaults/model/primary of the document (an object) to `reference`; each object on
// the way is created when missing and replaces a value that is not an object (a plain reference
// text under `model` included). Nothing else changes.
void apply_primary_model(runtime::TessoranConfig& config, std::string_view reference);

// The whole save: the trimmed reference must not be blank ("primaryModelRef is required", before
// anything is touched); it is not checked otherwise.
Result<records::SavePrimaryModelResponse> save_primary_model(
    const records::SavePrimaryModelRequest& request);

}  // namespace studio::config
