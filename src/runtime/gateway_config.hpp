#pragma once

// The edits that put the runtime's configuration document into the shape the runtime needs before
// its gateway can run: the same on this machine and on a remote host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/config_document.hpp"

namespace studio::runtime {

// The one port the local gateway listens on, and the port a new gateway member gets.
inline constexpr std::uint16_t kGatewayPort = 18789;

// Makes the top-level member "gateway" an object (inserted or replacing a non-object), forces its
// "mode" to "local" and adds "bind": "loopback" and "port": 18789 where those keys are missing (an
// existing bind or port stays, whatever its type). A document that is not an object is left
// alone. True when anything was inserted or replaced.
bool apply_gateway_defaults(TessoranConfig& config);

// Removes the top-level keys "accept_tos" and "skip_onboarding" from an object document. True
// when either was there.
bool remove_onboarding_keys(TessoranConfig& config);

// Both edits above; true when either changed the document.
bool normalize_config_document(TessoranConfig& config);

}  // namespace studio::runtime
