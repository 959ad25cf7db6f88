#pragma once

// Where asynchronous commands run: a small pool of task workers that never wait on anything, and a
// growable blocking pool that gives each running work item a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace studio::commands {

// Why a blocking work item gave no result: "task <n> panicked with message \"...\"",
// "task <n> panicked" or "task <n> was cancelled".
struct JoinError {
  std::string description;
};

template <class T>
using Joined = std::expected<T, JoinError>;

class Executor {
 public:
  // `workers` task threads (at least one).
  explicit Executor(std::size_t workers = default_worker_count());
  // Finishes the queued tasks and stops the workers. Blocking items not yet started are cancelled;
  // those running go on, and their continuations then run on their own thread.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The process-wide executor, made on first use and never destroyed.
  static Executor& shared();
  static std::size_t default_worker_count();

  // Runs `task` on a task worker. A task must not wait on files, processes or the network.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool and then `then` with its outcome on a task worker. An
  // exception escaping `work` becomes the JoinError that names the item's number.
  template <class T>
  void spawn_blocking(std::function<T()> work, std::function<void(Joined<T>)> then) {
    const std::uint64_t id = next_task_id();
    auto done = std::make_shared<std::function<void(Joined<T>)>>(std::move(then));
    submit_blocking(
        [this_pool = pool_handle(), work = std::move(work), done, id]() mutable {
          Joined<T> outcome = run_caught<T>(work, id);
          post_to(this_pool,
                  [done, outcome = std::move(outcome)]() mutable { (*done)(std::move(outcome)); });
        },
        [this_pool = pool_handle(), done, id]() {
          post_to(this_pool,
                  [done, id]() { (*done)(std::unexpected(JoinError{cancelled_text(id)})); });
        });
  }

  // Runs `job` on the blocking pool. A job that is cancelled (the executor goes first) is
  // dropped; `job` must answer its caller itself.
  void run_blocking(std::function<void()> job) {
    submit_blocking(std::move(job), [] {});
  }

  // A handle that posts tasks to this executor's workers and stays safe to call after the executor
  // is gone (the task then runs on the caller's thread).
  std::function<void(std::function<void()>)> poster() const {
    return [pools = pools_](std::function<void()> task) { post_to(pools, std::move(task)); };
  }

  // Blocking-pool threads alive now (running or idle), for tests and benchmarks.
  std::size_t blocking_threads() const;

  struct Pools;

 private:
  template <class T>
  static Joined<T> run_caught(std::function<T()>& work, std::uint64_t id) {
    try {
      return work();
    } catch (...) {
      return std::unexpected(JoinError{panicked_text(id, std::current_exception())});
    }
  }

  static std::string panicked_text(std::uint64_t id, std::exception_ptr fault);
  static std::string cancelled_text(std::uint64_t id);
  static std::uint64_t next_task_id();
  std::shared_ptr<Pools> pool_handle() const { return pools_; }
  static void post_to(const std::shared_ptr<Pools>& pools, std::function<void()> task);
  void submit_blocking(std::function<void()> run, std::function<void()> cancel);

  std::shared_ptr<Pools> pools_;
};

}  // namespace studio::commands
