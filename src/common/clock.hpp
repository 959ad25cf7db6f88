#pragma once

// Readings of the system clock as the program stamps files, ids and answers with them.

#include <cstdint>

namespace studio {

// Whole milliseconds since 1970; 0 when the clock reads an earlier time.
std::uint64_t unix_millis_now();

// Whole seconds since 1970; 0 when the clock reads an earlier time.
std::int64_t unix_seconds_now();

}  // namespace studio
