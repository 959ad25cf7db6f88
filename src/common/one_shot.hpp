#pragma once

// A channel that carries at most one value from one thread to another. The receiving side does not
// block: it hands over a callback that runs once, with the value, or with nothing when the sending
// end was let go without sending.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace studio {

template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;  // sent, or the sender is gone
    std::function<void(std::optional<T>)> on_ready;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() { finish(std::nullopt); }

    void send(T value) { finish(std::move(value)); }

   private:
    void finish(std::optional<T> value) {
      if (!state_) {
        return;
      }
      std::function<void(std::optional<T>)> callback;
      {
        std::lock_guard lock(state_->mutex);
        state_->value = std::move(value);
        state_->closed = true;
        callback = std::move(state_->on_ready);
      }
      if (callback) {
        callback(std::move(state_->value));
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // `callback` runs exactly once: at once when the channel is already closed, else on the
    // sending thread when it sends or lets go.
    void on_ready(std::function<void(std::optional<T>)> callback) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->closed) {
          state_->on_ready = std::move(callback);
          return;
        }
      }
      callback(std::move(state_->value));
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace studio
