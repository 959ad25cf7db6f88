#pragma once

// Unix-millisecond stamps for ids that must not repeat within the process. Ids such as "run-"
// followed by the clock's milliseconds name staging folders and event streams, so two starts in
// the same millisecond must still get different ids.

#include <cstdint>
#include <mutex>

namespace studio {

// One sequence of stamps: each take() answers the clock's value, or, when that value (or a later
// one) was already handed out, the next value after the last one handed out. Safe to share
// between threads.
class UniqueMillis {
 public:
  std::uint64_t take();
  // The same with the clock's reading given, for callers that read the clock themselves.
  std::uint64_t take(std::uint64_t now_ms);

 private:
  std::mutex mutex_;
  bool any_ = false;
  std::uint64_t last_ = 0;
};

}  // namespace studio
