#pragma once

// Operating-system threads with a name and, where asked, a stack size of their own.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::host {

// Thread names longer than the system takes (15 bytes here) are cut to fit.
std::string system_thread_name(std::string_view name);

// Names the calling thread; a refusal by the system is ignored, since a name is only a help.
void name_current_thread(std::string_view name);

// The system's description of an error number, such as "Resource temporarily unavailable
// (os error 11)".
std::string os_error_text(int error_number);

// A thread started with its own name (empty: none, the starter's is kept) and stack size (0: the
// system's default). The body runs once;
// an exception escaping it is reported on standard error and ends only that thread.
class NativeThread {
 public:
  // Starts a thread that must be joined. The failure text is the system's description.
  static Result<NativeThread> spawn(std::string name, std::function<void()> body,
                                    std::size_t stack_bytes = 0);
  // Starts a thread that nobody joins; it ends when its body returns.
  static Result<void> spawn_detached(std::string name, std::function<void()> body,
                                     std::size_t stack_bytes = 0);

  NativeThread(NativeThread&& other) noexcept;
  NativeThread& operator=(NativeThread&&) = delete;
  NativeThread(const NativeThread&) = delete;
  ~NativeThread();  // joins when still joinable

  void join();

 private:
  explicit NativeThread(pthread_t handle) : handle_(handle), joinable_(true) {}
  static Result<pthread_t> start(std::string name, std::function<void()> body,
                                 std::size_t stack_bytes, bool detached);

  pthread_t handle_{};
  bool joinable_ = false;
};

// Tests only: while it lives, every thread start fails as the system fails it with
// `error_number` (EAGAIN: out of resources). Not for use while other tests start threads.
class ScopedThreadStartRefusalForTesting {
 public:
  explicit ScopedThreadStartRefusalForTesting(int error_number);
  ~ScopedThreadStartRefusalForTesting();
  ScopedThreadStartRefusalForTesting(const ScopedThreadStartRefusalForTesting&) = delete;
  ScopedThreadStartRefusalForTesting& operator=(const ScopedThreadStartRefusalForTesting&) = delete;

 private:
  int previous_;
};

}  // namespace studio::host
