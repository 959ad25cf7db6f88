/*
 * Decides which argument names count as secret, and rebuilds a JSON argument tree with their
 * string values masked. is_secret_name lower-cases the name once, then looks for the secret words
 * anywhere in it, then for the prefixed key forms through has_prefixed_key. mask_secret_values
 * walks arrays and objects recursively, testing each member name and a setting's key member, and
 * returns every other value unchanged.
 */
#include "shell/invocation_log.hpp"

#include <array>
#include <string>

#include "common/unicode_case.hpp"

namespace studio::shell {

namespace {

constexpr std::string_view kMask = "***";

constexpr std::array<std::string_view, 5> kSecretWords = {"token", "secret", "password",
                                                          "credential", "passphrase"};
constexpr std::array<std::string_view, 3> kKeyPrefixes = {"api", "private", "access"};

// Every occurrence of the prefix is tried, so "apiary_api_key" still matches at the second "api".
// One "_" or "-" may sit between prefix and "key": "api-key" and "apikey" match, "api__key" does
// not.
bool has_prefixed_key(std::string_view lower, std::string_view prefix) {
  for (std::size_t at = lower.find(prefix); at != std::string_view::npos;
       at = lower.find(prefix, at + 1)) {
    std::string_view rest = lower.substr(at + prefix.size());
    if (!rest.empty() && (rest.front() == '_' || rest.front() == '-'))
      rest.remove_prefix(1);
    if (rest.starts_with("key"))
      return true;
  }
  return false;
}

}  // namespace

bool is_secret_name(std::string_view name) {
  // Matching is on substrings, so names like "tokenizer" count as secret too.
  const std::string lower = ascii_lower(name);
  for (std::string_view word : kSecretWords) {
    if (lower.find(word) != std::string::npos)
      return true;
  }
  for (std::string_view prefix : kKeyPrefixes) {
    if (has_prefixed_key(lower, prefix))
      return true;
  }
  return false;
}

nlohmann::json mask_secret_values(const nlohmann::json& args) {
  if (args.is_array()) {
    nlohmann::json masked = nlohmann::json::array();
    for (const auto& item : args)
      masked.push_back(mask_secret_values(item));
    return masked;
  }
  if (!args.is_object())
    return args;
  // A string key member naming a secret makes this object's value member secret as well: {key:
  // "api_key", value: "abc"} is logged with value "***".
  const auto key = args.find("key");
  const bool secret_setting =
      key != args.end() && key->is_string() && is_secret_name(key->get<std::string>());
  nlohmann::json masked = nlohmann::json::object();
  for (const auto& [name, value] : args.items()) {
    const bool secret = is_secret_name(name) || (secret_setting && name == "value");
    // Only strings are masked; a secret-named object or array is still walked, so its own secret
    // members get masked.
    masked[name] = secret && value.is_string() ? nlohmann::json(kMask) : mask_secret_values(value);
  }
  return masked;
}

}  // namespace studio::shell
