#pragma once

// The edits that put the runtime's configuration document into the shape the runtime needs before
// its gateway can run: the same on this machine and on a remote host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exec/config_file.hpp"

namespace studio::install {

// The one port the local gateway listens on, and the port a new gateway member gets.
inline constexpr std::uint16_t kGatewayPort = 18789;

// Makes the top-level member "gateway" an object (inserted or replacing a non-object), forces its
// "mode" to "local" and adds "bind": "loopback" and "port": 18789 where those keys are missing (an
// existing bind or port stays, whatever its type). A document that is not an object is left
// alone. True when anything was inserted or replaced.
bool apply_gateway_defaults(exec::TessoranConfig& config);

// Removes the top-level keys "accept_tos" and "skip_onboarding" from an object document. True
// when either was there.
bool remove_onboarding_keys(exec::TessoranConfig& config);

// Both edits above; true when either changed the document.
bool normalize_config_document(exec::TessoranConfig& config);

// Reads configuration text: blank text is an empty object; otherwise the JSON5 value, else the
// strict JSON value. When neither reads, the strict JSON parser's message is the error.
std::expected<exec::TessoranConfig, std::string> parse_config_document(std::string_view text);

// "failed to parse config '<path>': <parser message>"
std::string config_parse_error(std::string_view path, std::string_view parser_message);

// The document as pretty JSON (two-space indentation), without a final line feed; the error is the
// serialiser's reason alone, for the callers to word.
std::expected<std::string, std::string> serialize_config_document(
    const exec::TessoranConfig& config);

}  // namespace studio::install
