#pragma once

// A flag that is raised once and that waiting threads hear at once: for a thread that sleeps
// between rounds of work and must end soon after it is told to.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace studio {

class StopSignal {
 public:
  // Raises the flag and wakes every waiter; later calls change nothing.
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_.store(true, std::memory_order_release);
    }
    woken_.notify_all();
  }

  bool raised() const { return raised_.load(std::memory_order_acquire); }

  // The flag itself, for code that only polls it.
  const std::atomic<bool>& flag() const { return raised_; }

  // Sleeps for `pause` or until the flag is raised; answers whether it is raised.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> pause) {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, pause, [this] { return raised(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<bool> raised_{false};
};

}  // namespace studio
