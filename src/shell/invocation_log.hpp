#pragma once

// What the window's automation facility `test.calls` reports: the commands the page invoked, in
// order, with their arguments, every secret value masked.

#include <nlohmann/json.hpp>
#include <string_view>

namespace studio::shell {

// A name the interface keeps as secret: it holds, in any letter case, token, secret, password,
// credential, passphrase, or api/private/access and "key" (with "_" or "-" allowed between).
bool is_secret_name(std::string_view name);

// `args` with every secret string replaced by "***", at any depth: the value of a member whose
// name is secret, and the `value` of a {key, value} setting whose `key` is secret.
nlohmann::json mask_secret_values(const nlohmann::json& args);

}  // namespace studio::shell
