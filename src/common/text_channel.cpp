#include "common/text_channel.hpp"

namespace studio {

TextSender::TextSender(std::shared_ptr<detail::TextChannelState> state) : state_(std::move(state)) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

TextSender::TextSender(const TextSender& other) : TextSender(other.state_) {}

TextSender& TextSender::operator=(const TextSender& other) {
  if (this != &other) {
    TextSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TextSender& TextSender::operator=(TextSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

TextSender::~TextSender() {
  release();
}

void TextSender::release() {
  std::shared_ptr<detail::TextChannelState> state = std::move(state_);
  if (!state) {
    return;
  }
  std::function<void()> on_arrival;
  {
    std::lock_guard lock(state->mutex);
    if (--state->senders == 0) {
      on_arrival = state->on_arrival;
    }
  }
  // A receiver waiting for text learns at once that none can come any more.
  state->arrived.notify_all();
  if (on_arrival) {
    on_arrival();
  }
}

namespace {

// Queues what `push` adds as one arrival; false (and nothing queued) when the receiver is gone.
template <class Push>
bool queue_arrival(detail::TextChannelState& state, Push&& push) {
  std::function<void()> on_arrival;
  {
    std::lock_guard lock(state.mutex);
    if (!state.receiver_alive) {
      return false;
    }
    // The receiver takes everything queued once it is told: only the first text of a batch tells.
    if (state.queue.empty()) {
      on_arrival = state.on_arrival;
    }
    push(state.queue);
  }
  state.arrived.notify_one();
  if (on_arrival) {
    on_arrival();
  }
  return true;
}

}  // namespace

bool TextSender::send(std::string text) const {
  return state_ && queue_arrival(*state_, [&](std::deque<std::string>& queue) {
           queue.push_back(std::move(text));
         });
}

bool TextSender::send_all(std::vector<std::string> texts) const {
  if (texts.empty()) {
    return receiver_alive();
  }
  return state_ && queue_arrival(*state_, [&](std::deque<std::string>& queue) {
           for (auto& text : texts) {
             queue.push_back(std::move(text));
           }
         });
}

bool TextSender::receiver_alive() const {
  if (!state_) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  return state_->receiver_alive;
}

TextReceiver& TextReceiver::operator=(TextReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

TextReceiver::~TextReceiver() {
  release();
}

void TextReceiver::release() {
  // The state may go with this reference: the lock must be let go before it.
  std::shared_ptr<detail::TextChannelState> state = std::move(state_);
  if (!state) {
    return;
  }
  std::function<void()> on_arrival;
  std::lock_guard lock(state->mutex);
  state->receiver_alive = false;
  state->queue.clear();
  // Destroyed after the lock is let go: it may hold what the receiver's owner waits on.
  on_arrival.swap(state->on_arrival);
}

std::optional<std::string> TextReceiver::try_receive() {
  return receive_for(std::chrono::milliseconds(0));
}

std::optional<std::string> TextReceiver::receive_for(std::chrono::milliseconds limit) {
  if (!state_) {
    return std::nullopt;
  }
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_for(lock, limit,
                           [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (state_->queue.empty()) {
    return std::nullopt;
  }
  std::string text = std::move(state_->queue.front());
  state_->queue.pop_front();
  return text;
}

bool TextReceiver::senders_alive() const {
  if (!state_) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  return state_->senders > 0;
}

void TextReceiver::on_arrival(std::function<void()> call) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    state_->on_arrival = std::move(call);
  }
}

std::pair<TextSender, TextReceiver> make_text_channel() {
  auto state = std::make_shared<detail::TextChannelState>();
  return {TextSender(state), TextReceiver(state)};
}

}  // namespace studio
