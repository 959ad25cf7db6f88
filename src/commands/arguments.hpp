#pragma once

// Taking a command's argument out of its call, with the bridge's refusal texts.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/invoke.hpp"
#include "common/result.hpp"
#include "records/record.hpp"

namespace studio::commands {

// What a command takes from the call besides the application handle.
enum class RequestKind {
  None,      // nothing: members of the payload are ignored
  Required,  // `request` must be present and read as the record (null fails like any wrong kind)
  Optional,  // `request` absent or null reads as a request with every field absent
  Name,      // greet's text argument `name`
};

// "invalid args `<argument>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view argument, std::string_view command,
                              std::string_view cause);
// "command <command> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The key under which a command of this kind finds its argument.
constexpr std::string_view argument_key(RequestKind kind) {
  return kind == RequestKind::Name ? "name" : "request";
}

// The member `key` of an object payload; nullptr when the payload is not an object or lacks it.
const nlohmann::json* find_argument(const nlohmann::json& payload, std::string_view key);

// Takes the argument of a command of `kind` (not None) and reads it as T. A failure is already the
// full refusal text.
template <class T>
Result<T> take_argument(const Payload& payload, std::string_view command, RequestKind kind) {
  const std::string_view key = argument_key(kind);
  auto refuse = [&](std::string_view cause) {
    return fail(invalid_args_text(key, command, cause));
  };
  if (std::holds_alternative<RawBytes>(payload)) {
    return refuse(bytes_payload_text(command, key));
  }
  const nlohmann::json* value = find_argument(std::get<nlohmann::json>(payload), key);
  if (kind == RequestKind::Optional && (value == nullptr || value->is_null())) {
    // Read an empty object so that the record's own defaults apply, exactly as for a request
    // that names no field.
    static const nlohmann::json kEmpty = nlohmann::json::object();
    value = &kEmpty;
  }
  if (value == nullptr) {
    return refuse(missing_key_text(command, key));
  }
  auto read = records::read<T>(*value);
  if (!read) {
    return refuse(read.error());
  }
  return read;
}

}  // namespace studio::commands
