/*
 * Builds the bridge's refusal texts and finds a named member in a JSON payload.
 */
#include "commands/arguments.hpp"

#include <fmt/format.h>

namespace studio::commands {

std::string invalid_args_text(std::string_view argument, std::string_view command,
                              std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", argument, command, cause);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

const nlohmann::json* find_argument(const nlohmann::json& payload, std::string_view key) {
  // An array, string or null payload yields nullptr, so take_argument reports a required key as
  // missing.
  if (!payload.is_object()) {
    return nullptr;
  }
  // Exact, case-sensitive key lookup.
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace studio::commands
