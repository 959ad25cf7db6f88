#pragma once

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.hpp"

namespace studio {

// A value behind one lock that remembers a holder that failed. When the function run under the
// lock throws, the store is marked broken and the exception goes on to the caller; from then on
// every access answers the store's "failed to lock …" text instead of handing out a value that a
// half-finished update may have left inconsistent. Process-wide stores are built on it.
template <class T>
class Guarded {
 public:
  explicit Guarded(std::string lock_failure_text, T initial = T{})
      : lock_failure_text_(std::move(lock_failure_text)), value_(std::move(initial)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(T&) under the lock and answers what it returns, or the lock-failure text when the
  // store is broken. A void fn gives Result<void>.
  template <class F>
  auto with(F&& fn) -> Result<std::invoke_result_t<F, T&>> {
    using R = std::invoke_result_t<F, T&>;
    std::lock_guard lock(mutex_);
    if (poisoned_) {
      return fail(lock_failure_text_);
    }
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(fn)(value_);
        return {};
      } else {
        return std::forward<F>(fn)(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

  // Tests only: back to a healthy store holding `value`.
  void reset_for_testing(T value = T{}) {
    std::lock_guard lock(mutex_);
    poisoned_ = false;
    value_ = std::move(value);
  }

 private:
  const std::string lock_failure_text_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace studio
