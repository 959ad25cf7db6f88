#pragma once

// Keeping a secret out of texts that outside programs wrote: their output may echo what they were
// given, and such output ends up in answers, error texts and log lines.

#include <string>
#include <string_view>

namespace studio {

// `text` with every occurrence of `secret` replaced by "***" (scanned left to right, occurrences
// not overlapping). An empty secret changes nothing.
std::string mask_secret(std::string_view text, std::string_view secret);

}  // namespace studio
