#pragma once

#include "shell/assets.hpp"

namespace studio::shell {

// The interface files compiled into this program (generated at build time from ui/dist, or from
// the small built-in page when the interface was not built).
EmbeddedAssetTable embedded_assets();

}  // namespace studio::shell
