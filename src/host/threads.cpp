/*
 * Starts POSIX threads through a heap-allocated start block that carries the name and body to the
 * new thread. The new thread names itself, runs the body and writes any escaping exception as a
 * diagnostic line. NativeThread::start builds the attributes (stack size, detached state) for both
 * spawn, which wraps the joinable handle, and spawn_detached, which drops it. A process-wide
 * atomic lets a test scope make every start fail with a chosen error number before any system call
 * is made.
 */
#include "host/threads.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "host/process.hpp"

namespace studio::host {

namespace {

// Linux rejects thread names longer than 15 bytes plus the terminator, so names are cut to this
// length first.
constexpr std::size_t kThreadNameLimit = 15;

// The error every thread start answers while a test refuses them; 0 when none does.
std::atomic<int> refused_start_error{0};

struct StartBlock {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* raw) {
  // Takes ownership of the block that start released, so the block is freed however the body
  // exits.
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(raw));
  // A thread without a name of its own keeps the one it inherits.
  if (!block->name.empty()) {
    name_current_thread(block->name);
  }
  // Catching here stops an exception from leaving the thread function, which would terminate the
  // whole process.
  try {
    block->body();
  } catch (const std::exception& e) {
    write_diagnostic_line(fmt::format("thread '{}' failed: {}", block->name, e.what()));
  } catch (...) {
    write_diagnostic_line(fmt::format("thread '{}' failed", block->name));
  }
  // The body (and whatever it holds, such as a channel's sending end) is released here, before
  // the thread ends, so that a waiting receiver learns of it at once.
  block.reset();
  return nullptr;
}

}  // namespace

std::string system_thread_name(std::string_view name) {
  return std::string(name.substr(0, kThreadNameLimit));
}

void name_current_thread(std::string_view name) {
  std::string cut = system_thread_name(name);
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<pthread_t> NativeThread::start(std::string name, std::function<void()> body,
                                      std::size_t stack_bytes, bool detached) {
  // Checked before any pthread call, so a refused start allocates nothing.
  if (int refused = refused_start_error.load(); refused != 0) {
    return fail(os_error_text(refused));
  }
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return fail(os_error_text(rc));
  }
  // Destroys the attribute object on every return path, including the failures below; destroying
  // it after pthread_create does not affect the started thread.
  std::unique_ptr<pthread_attr_t, void (*)(pthread_attr_t*)> attr_guard(
      &attr, [](pthread_attr_t* a) { pthread_attr_destroy(a); });
  if (stack_bytes != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      return fail(os_error_text(rc));
    }
  }
  if (detached) {
    if (int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED); rc != 0) {
      return fail(os_error_text(rc));
    }
  }
  auto block = std::make_unique<StartBlock>(StartBlock{std::move(name), std::move(body)});
  pthread_t handle{};
  // If creation fails, the block is still owned here and is freed on return; only after success
  // does thread_entry own it.
  if (int rc = pthread_create(&handle, &attr, thread_entry, block.get()); rc != 0) {
    return fail(os_error_text(rc));
  }
  block.release();  // the thread owns it now
  return handle;
}

Result<NativeThread> NativeThread::spawn(std::string name, std::function<void()> body,
                                         std::size_t stack_bytes) {
  auto handle = start(std::move(name), std::move(body), stack_bytes, false);
  if (!handle) {
    return fail(std::move(handle.error()));
  }
  return NativeThread(*handle);
}

Result<void> NativeThread::spawn_detached(std::string name, std::function<void()> body,
                                          std::size_t stack_bytes) {
  auto handle = start(std::move(name), std::move(body), stack_bytes, true);
  if (!handle) {
    return fail(std::move(handle.error()));
  }
  return {};
}

// exchange keeps the earlier setting, so nested scopes restore their settings in reverse order.
ScopedThreadStartRefusalForTesting::ScopedThreadStartRefusalForTesting(int error_number)
    : previous_(refused_start_error.exchange(error_number)) {}

ScopedThreadStartRefusalForTesting::~ScopedThreadStartRefusalForTesting() {
  refused_start_error.store(previous_);
}

NativeThread::NativeThread(NativeThread&& other) noexcept
    : handle_(other.handle_), joinable_(other.joinable_) {
  // The moved-from object becomes unjoinable, so its destructor does not join the same thread a
  // second time.
  other.joinable_ = false;
}

NativeThread::~NativeThread() {
  join();
}

void NativeThread::join() {
  if (joinable_) {
    pthread_join(handle_, nullptr);
    // Cleared after joining, so a second join or the destructor does nothing.
    joinable_ = false;
  }
}

}  // namespace studio::host
