/*
 * Converts the system clock's time since the epoch to whole milliseconds or seconds, clamping
 * readings before 1970 to zero.
 */
#include "common/clock.hpp"

#include <chrono>

namespace studio {

std::uint64_t unix_millis_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A negative count would wrap when cast to an unsigned type, hence the clamp.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::int64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return s > 0 ? static_cast<std::int64_t>(s) : 0;
}

}  // namespace studio
