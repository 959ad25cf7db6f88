/*
 * Decides whether an entry's apiKey member counts as set, going by its JSON kind: text must be
 * non-blank after trimming, containers non-empty, and any boolean or number counts.
 */
#include "config/credential.hpp"

#include "common/text.hpp"

namespace studio::config {

bool holds_credential(const nlohmann::json& entry) {
  if (!entry.is_object()) {
    return false;
  }
  auto key = entry.find("apiKey");
  if (key == entry.end()) {
    return false;
  }
  if (key->is_boolean() || key->is_number()) {
    return true;
  }
  if (key->is_string()) {
    return !trim_white_space(key->get_ref<const std::string&>()).empty();
  }
  if (key->is_array() || key->is_object()) {
    return !key->empty();
  }
  return false;
}

}  // namespace studio::config
