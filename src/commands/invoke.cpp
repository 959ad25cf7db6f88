/*
 * Copies of a Resolver share one State, and every answer goes through deliver, so only the first
 * of resolve, reject_text and reject_json reaches the callback, and later ones return false. arm
 * stores a fallback text, and State's destructor, run when the last copy lets go, rejects with it
 * if nothing was answered.
 */
#include "commands/invoke.hpp"

#include <atomic>
#include <mutex>

#include "records/record.hpp"

namespace studio::commands {

struct Resolver::State {
  Deliver deliver;
  std::atomic<bool> answered{false};
  std::mutex mutex;
  std::optional<std::string> armed_text;

  explicit State(Deliver d) : deliver(std::move(d)) {}

  ~State() {
    if (!answered.load() && armed_text) {
      answered = true;
      deliver(Answer{false, json_string(*armed_text)});
    }
  }
};

Resolver::Resolver(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

bool Resolver::deliver(Answer answer) const {
  bool expected = false;
  // Only one thread can swap false for true, so two copies answering at once still call the
  // callback just once.
  if (!state_->answered.compare_exchange_strong(expected, true)) {
    return false;
  }
  state_->deliver(std::move(answer));
  return true;
}

bool Resolver::resolve(std::string json_text) const {
  return deliver(Answer{true, std::move(json_text)});
}

bool Resolver::reject_text(std::string_view text) const {
  return deliver(Answer{false, json_string(text)});
}

bool Resolver::reject_json(std::string json_text) const {
  return deliver(Answer{false, std::move(json_text)});
}

bool Resolver::answered() const {
  return state_->answered.load();
}

void Resolver::arm(std::string text) const {
  // Arming again replaces the earlier text; without any arm a lost call stays unanswered.
  std::lock_guard lock(state_->mutex);
  state_->armed_text = std::move(text);
}

std::string json_string(std::string_view text) {
  std::string out;
  records::write_json_string(out, text);
  return out;
}

}  // namespace studio::commands
