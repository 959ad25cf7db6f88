#pragma once

#include <string_view>

namespace studio {

// Writes one diagnostic line to standard error with a single write, so that lines from threads
// running at the same time never interleave. A line break is added.
void write_diagnostic_line(std::string_view line);

}  // namespace studio
