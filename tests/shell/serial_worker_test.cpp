/*
 * Tests that SerialWorker runs posted jobs one at a time on a single thread other than the
 * caller's, in post order. It must finish pending jobs in its destructor and keep going after a
 * job throws.
 */
#include "shell/serial_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace studio::shell {
namespace {

TEST(SerialWorker, RunsJobsInPostOrderOnOneOtherThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    SerialWorker worker("bridge-sync-commands");
    for (int i = 0; i < 200; ++i) {
      worker.post([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }  // the destructor finishes what was posted
  // Checked after the worker's scope has ended, so all 200 jobs must have run before the
  // destructor returned.
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (auto id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(SerialWorker, KeepsGoingAfterAJobThrows) {
  std::atomic<int> ran{0};
  {
    SerialWorker worker("w");
    worker.post([] { throw std::runtime_error("boom"); });
    worker.post([&] { ++ran; });
  }
  // The exception from the first job does not stop the worker, and the following job runs exactly
  // once.
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace studio::shell
