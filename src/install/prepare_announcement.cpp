/*
 * Formats both flags as fmt prints bools, e.g. ensure_gateway='true' remote='false'.
 */
#include "install/prepare_announcement.hpp"

#include <fmt/format.h>

namespace studio::install {

std::string prepare_runtime_invoke_line(bool ensure_gateway, bool remote) {
  return fmt::format("[prepare-runtime] invoke ensure_gateway='{}' remote='{}'", ensure_gateway,
                     remote);
}

}  // namespace studio::install
