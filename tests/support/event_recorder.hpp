#pragma once

// An EventSink that keeps what it receives, for tests that look at the events afterwards.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/test_records.hpp"

namespace studio::testing {

// Keeps every event it receives, in arrival order; for tests and tools that look at events later.
// Each is also kept for the secret scan after the run.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void emit(std::string_view event, std::string_view payload_json) override {
    keep_event(event, payload_json);
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::string(payload_json)});
    }
    arrived_.notify_all();
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until at least `count` events arrived or `limit` passed; answers whether they did.
  bool wait_for_count(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace studio::testing
