#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace studio::shell {

// One thread that runs posted jobs one at a time, in the order they were posted. The window hands
// it the synchronous commands so that none of them runs on the UI thread, while their order of
// calls is kept.
class SerialWorker {
 public:
  explicit SerialWorker(std::string thread_name);
  ~SerialWorker();  // finishes the jobs already posted, then joins

  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace studio::shell
