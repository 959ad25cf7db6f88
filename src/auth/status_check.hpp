#pragma once

// Whether the runtime holds a usable credential for a model provider after a login: from the
// runtime's `models status --json` document, or for the copilot provider's token from its
// device-auth file, on this machine or over SSH. Nothing is changed.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "auth/auth_records.hpp"
#include "common/result.hpp"

namespace studio::auth {

// Checks the request ("providerId is required", "providerId contains unsupported characters",
// "expectedAuthMode must be one of oauth|token|any (got '<mode>')"; the mode is trimmed and
// lower-cased, blank or absent reads "oauth"), then answers the verdict. The device-auth file is
// read for provider "github-copilot" with mode "token" or "any"; its text never appears in an
// answer or an error.
Result<records::CheckModelAuthStatusResponse> check_model_auth_status(
    const records::CheckModelAuthStatusRequest& request);

// The models status document in CLI output: escape sequences and U+FEFF removed, the whole text
// when it is a JSON object, else the first "{...}" block (braces inside quoted strings not counted)
// that is one; "failed to parse Tessoran models status JSON: <parser message>" when none is.
Result<nlohmann::json> find_models_status_document(std::string_view output);

// The verdict of the models status document for the provider and the mode.
records::CheckModelAuthStatusResponse models_status_verdict(const nlohmann::json& document,
                                                            std::string_view provider_id,
                                                            std::string_view mode);

// How many usable tokens the device-auth file text holds: 1 for a non-blank operator token,
// else the members of "tokens" with a non-blank `token`; 0 for blank or unreadable text (JSON,
// else JSON5).
std::uint64_t device_auth_token_count(std::string_view file_text);

}  // namespace studio::auth
