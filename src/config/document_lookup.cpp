/*
 * Lookups into the configuration document that answer null instead of throwing; object_at chains
 * member_of along a path.
 */
#include "config/document_lookup.hpp"

namespace studio::config {

const nlohmann::json* member_of(const nlohmann::json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) {
    return nullptr;
  }
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const nlohmann::json* object_at(const nlohmann::json& root,
                                std::initializer_list<std::string_view> path) {
  // A non-object root fails at once, and an empty path answers the root itself when it is an
  // object.
  const nlohmann::json* at = root.is_object() ? &root : nullptr;
  for (std::string_view key : path) {
    at = member_of(at, key);
    if (at == nullptr || !at->is_object()) {
      return nullptr;
    }
  }
  return at;
}

}  // namespace studio::config
