#pragma once

// Ids of model providers, channels and web-search tools as requests carry them: trimmed before
// use, and, where a feature checks them, made of ASCII letters, ASCII digits, "-", "." and "_"
// only.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::runtime {

// Whether `id` (already trimmed) is not empty and holds only the characters above.
bool is_well_formed_provider_id(std::string_view id);

// The trimmed id, or "providerId is required" when it is blank.
Result<std::string> required_provider_id(std::string_view raw);

// required_provider_id, then "providerId contains unsupported characters" for any other
// character.
Result<std::string> checked_provider_id(std::string_view raw);

}  // namespace studio::runtime
