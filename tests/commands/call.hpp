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

namespace studio::testing {

inline commands::Answer call(const commands::Dispatcher& dispatcher, std::string name,
                             commands::Payload payload = nlohmann::json::object(),
                             App app = App{}) {
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke(commands::InvokeMessage{
      std::move(name), std::move(payload), std::move(app),
      commands::Resolver([promise](commands::Answer a) { promise->set_value(std::move(a)); })});
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    throw std::runtime_error("no answer within 20 s");
  }
  return future.get();
}

inline commands::Answer resolved(std::string json) {
  return commands::Answer{true, std::move(json)};
}
inline commands::Answer rejected(std::string_view text) {
  return commands::Answer{false, commands::json_string(text)};
}

}  // namespace studio::testing
