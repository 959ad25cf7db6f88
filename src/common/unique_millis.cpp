#include "common/unique_millis.hpp"

#include "common/clock.hpp"

namespace studio {

std::uint64_t UniqueMillis::take() {
  return take(unix_millis_now());
}

std::uint64_t UniqueMillis::take(std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Kept increasing rather than remembering every stamp: a clock set back then never reissues a
  // stamp, at the price of ids running slightly ahead of the clock until it catches up.
  if (any_ && now_ms <= last_) {
    now_ms = last_ + 1;
  }
  any_ = true;
  last_ = now_ms;
  return now_ms;
}

}  // namespace studio
