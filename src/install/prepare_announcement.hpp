#pragma once

#include <string>

namespace studio::install {

// The line prepare_tessoran_runtime writes to standard error once it has taken its request.
std::string prepare_runtime_invoke_line(bool ensure_gateway, bool remote);

}  // namespace studio::install
