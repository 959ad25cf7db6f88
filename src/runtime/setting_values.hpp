#pragma once

// How a setting typed into a form as text becomes the JSON value the runtime's configuration
// file stores: the channel save and the web tools save both write their settings through it.

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "records/shared.hpp"

namespace studio::runtime {

// The value for setting `key` typed as `text`. Never fails; in this order:
// - the text is trimmed (Unicode white space at both ends);
// - a text in braces or in brackets that reads as JSON5 (or strict JSON) is that value;
// - "true" or "false" in any ASCII letter case is the boolean;
// - an optional "+" or "-" and ASCII digits only, within the signed 64-bit range, is that integer
//   (leading zeros allowed, "-0" is 0);
// - under the key exactly "channels", a text holding a comma is the array of its comma-separated
//   parts, each trimmed, empty ones left out;
// - anything else is the trimmed text as a JSON string.
nlohmann::json setting_text_to_json_value(std::string_view key, std::string_view text);

// The settings worth saving: key and value trimmed, those with either empty left out, the rest in
// their order (repeated keys included).
std::vector<records::SaveChannelSetting> usable_settings(
    const std::vector<records::SaveChannelSetting>& settings);

}  // namespace studio::runtime
