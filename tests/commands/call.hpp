#pragma once

// Calls a command through a dispatcher and waits for its one answer.

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "commands/dispatcher.hpp"

namespace studio::commands {

// Failed comparisons show the answer rather than its bytes.
inline void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "resolved " : "rejected ") << answer.json;
}

}  // namespace studio::commands

namespace studio::commands::testing {

inline Answer call(const Dispatcher& dispatcher, std::string name,
                   Payload payload = nlohmann::json::object(), App app = App{}) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke(
      InvokeMessage{std::move(name), std::move(payload), std::move(app),
                    Resolver([promise](Answer a) { promise->set_value(std::move(a)); })});
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    throw std::runtime_error("no answer within 20 s");
  }
  return future.get();
}

inline Answer resolved(std::string json) {
  return Answer{true, std::move(json)};
}
inline Answer rejected(std::string_view text) {
  return Answer{false, json_string(text)};
}

}  // namespace studio::commands::testing
