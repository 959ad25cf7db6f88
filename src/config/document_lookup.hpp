#pragma once

// Reading members of the configuration document where a value of the wrong type counts as
// absent, as the reports over it want.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

namespace studio::config {

// The member `key` of `object`, whatever its type; nothing when `object` is null, not an object,
// or has no such member.
const nlohmann::json* member_of(const nlohmann::json* object, std::string_view key);

// The object reached from `root` through `path`; nothing when a step is missing or any value on
// the way (the last included) is not an object.
const nlohmann::json* object_at(const nlohmann::json& root,
                                std::initializer_list<std::string_view> path);

}  // namespace studio::config
