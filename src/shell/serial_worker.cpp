/*
 * Runs posted jobs on one dedicated thread, in the order they were posted. post appends under the
 * mutex and wakes the thread. run waits for work or for the stop flag, moves one job out and runs
 * it outside the lock, so posting never waits on a running job. The destructor sets the flag and
 * joins.
 */
#include "shell/serial_worker.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace studio::shell {

SerialWorker::SerialWorker(std::string thread_name) : name_(std::move(thread_name)) {
  // The thread is started in the body, after every member is constructed, since run uses them at
  // once.
  thread_ = std::thread([this] { run(); });
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::run() {
  // Linux takes at most 15 bytes of name; a longer one is cut, and a failure to name is ignored.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The thread returns only when it is told to stop and the queue is empty, so jobs posted
      // before destruction still run before the join returns.
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Exceptions are caught per job, so a failing job is logged and the thread goes on to the next
    // one.
    try {
      job();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[bridge] job failed error='%s'\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "[bridge] job failed\n");
    }
  }
}

}  // namespace studio::shell
