#include "commands/executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/process.hpp"
#include "host/threads.hpp"
#include "records/texts.hpp"

namespace studio::commands {

namespace {

// Idle blocking threads wait this long for more work before they end.
constexpr auto kBlockingKeepAlive = std::chrono::seconds(10);
// Beyond this many blocking threads, further items wait for a free one.
constexpr std::size_t kBlockingThreadLimit = 512;

struct BlockingItem {
  std::function<void()> run;
  std::function<void()> cancel;
};

struct BlockingPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<BlockingItem> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool shutdown = false;
};

void blocking_thread_loop(std::shared_ptr<BlockingPool> pool) {
  std::unique_lock lock(pool->mutex);
  while (true) {
    if (!pool->queue.empty()) {
      BlockingItem item = std::move(pool->queue.front());
      pool->queue.pop_front();
      lock.unlock();
      item.run();
      item = {};
      lock.lock();
      continue;
    }
    if (pool->shutdown) {
      break;
    }
    ++pool->idle;
    bool woken = pool->wake.wait_for(lock, kBlockingKeepAlive,
                                     [&] { return !pool->queue.empty() || pool->shutdown; });
    --pool->idle;
    if (!woken) {
      break;  // idle too long
    }
  }
  --pool->threads;
}

}  // namespace

struct Executor::Pools {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> workers;
  bool accepting = true;

  std::shared_ptr<BlockingPool> blocking = std::make_shared<BlockingPool>();
};

namespace {

void run_task(std::function<void()>& task) {
  // A task that throws must not take its worker with it; the command frame answers the call
  // itself, so only the report is left to do here.
  try {
    task();
  } catch (const std::exception& e) {
    host::write_diagnostic_line(fmt::format("[executor] task failed: {}", e.what()));
  } catch (...) {
    host::write_diagnostic_line("[executor] task failed");
  }
}

}  // namespace

Executor::Executor(std::size_t workers) : pools_(std::make_shared<Pools>()) {
  workers = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < workers; ++i) {
    pools_->workers.emplace_back([pools = pools_.get()] {
      host::name_current_thread("studio-worker");
      std::unique_lock lock(pools->mutex);
      while (true) {
        pools->wake.wait(lock, [&] { return !pools->tasks.empty() || !pools->accepting; });
        if (pools->tasks.empty()) {
          return;  // stopping and drained
        }
        auto task = std::move(pools->tasks.front());
        pools->tasks.pop_front();
        lock.unlock();
        run_task(task);
        task = nullptr;
        lock.lock();
      }
    });
  }
}

Executor::~Executor() {
  {
    std::lock_guard lock(pools_->mutex);
    pools_->accepting = false;
  }
  pools_->wake.notify_all();
  for (auto& worker : pools_->workers) {
    worker.join();
  }
  std::deque<BlockingItem> never_started;
  {
    std::lock_guard lock(pools_->blocking->mutex);
    pools_->blocking->shutdown = true;
    never_started.swap(pools_->blocking->queue);
  }
  pools_->blocking->wake.notify_all();
  for (auto& item : never_started) {
    item.cancel();
  }
}

Executor& Executor::shared() {
  static Executor* executor = new Executor();  // never destroyed: detached work may outlive main
  return *executor;
}

std::size_t Executor::default_worker_count() {
  return std::max(2u, std::thread::hardware_concurrency());
}

void Executor::spawn(std::function<void()> task) {
  post_to(pools_, std::move(task));
}

void Executor::post_to(const std::shared_ptr<Pools>& pools, std::function<void()> task) {
  {
    std::lock_guard lock(pools->mutex);
    if (pools->accepting) {
      pools->tasks.push_back(std::move(task));
      pools->wake.notify_one();
      return;
    }
  }
  // The workers are gone; finishing here still answers the call.
  run_task(task);
}

void Executor::submit_blocking(std::function<void()> run, std::function<void()> cancel) {
  auto pool = pools_->blocking;
  bool start_thread = false;
  {
    std::lock_guard lock(pool->mutex);
    if (pool->shutdown) {
      start_thread = false;
    } else {
      pool->queue.push_back({std::move(run), std::move(cancel)});
      // One thread per running item: start one whenever the idle threads cannot take every
      // waiting item.
      if (pool->queue.size() > pool->idle && pool->threads < kBlockingThreadLimit) {
        ++pool->threads;
        start_thread = true;
      }
      pool->wake.notify_one();
      cancel = nullptr;
    }
  }
  if (cancel) {
    cancel();  // shut down: the item never runs
    return;
  }
  if (start_thread) {
    auto started = host::NativeThread::spawn_detached("studio-blocking",
                                                      [pool] { blocking_thread_loop(pool); });
    if (!started) {
      std::deque<BlockingItem> orphaned;
      {
        std::lock_guard lock(pool->mutex);
        --pool->threads;
        if (pool->threads == 0) {
          orphaned.swap(pool->queue);
        }
      }
      // Without any thread to run them the waiting items would never be answered.
      for (auto& item : orphaned) {
        item.cancel();
      }
    }
  }
}

std::size_t Executor::blocking_threads() const {
  std::lock_guard lock(pools_->blocking->mutex);
  return pools_->blocking->threads;
}

std::string Executor::panicked_text(std::uint64_t id, std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return fmt::format("task {} panicked with message {}", id,
                       records::quoted_for_message(e.what()));
  } catch (...) {
    return fmt::format("task {} panicked", id);
  }
}

std::string Executor::cancelled_text(std::uint64_t id) {
  return fmt::format("task {} was cancelled", id);
}

std::uint64_t Executor::next_task_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace studio::commands
