#pragma once

// Whether a provider or tool entry of the configuration holds a key.

#include <nlohmann/json.hpp>

namespace studio::config {

// True when `entry` is an object whose member `apiKey` is a boolean (either value), a number, a
// text that is not blank, a non-empty array or a non-empty object. Null, a blank text and empty
// containers are no key: the runtime treats them as unset.
bool holds_credential(const nlohmann::json& entry);

}  // namespace studio::config
