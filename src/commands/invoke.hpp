#pragma once

// One call from the page to a backend command, and the resolver through which it is answered.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"

namespace studio::commands {

// A call's arguments given as raw bytes rather than as a JSON object of named arguments.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<nlohmann::json, RawBytes>;

// How a call ended: resolved with a JSON text, or rejected with a JSON value (as its JSON text).
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// Answers one call exactly once. Copies share the call: whichever copy answers first wins and every
// later answer is ignored. Once armed, a call whose every copy is gone without an answer is
// rejected with the armed text, so no call the dispatcher took is ever left waiting.
class Resolver {
 public:
  using Deliver = std::function<void(Answer)>;

  explicit Resolver(Deliver deliver);

  // Resolves with a JSON text (a written record, "null", or a JSON string).
  bool resolve(std::string json_text) const;
  // Rejects with an error text, sent as a JSON string.
  bool reject_text(std::string_view text) const;
  // Rejects with a JSON value given as its JSON text.
  bool reject_json(std::string json_text) const;

  bool answered() const;
  // From now on, losing every copy without an answer rejects with `text`.
  void arm(std::string text) const;

 private:
  struct State;
  bool deliver(Answer answer) const;
  std::shared_ptr<State> state_;
};

// The JSON string holding `text` (only quote, backslash and control characters escaped).
std::string json_string(std::string_view text);

struct InvokeMessage {
  std::string command;
  Payload payload = nlohmann::json::object();
  App app;
  Resolver resolver;
};

}  // namespace studio::commands
