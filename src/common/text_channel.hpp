#pragma once

// An unbounded first-in-first-out queue of texts between threads: any number of sending ends and
// one receiving end. Sending never blocks; it fails only once the receiving end is gone, so a
// sender learns that nobody will read what it sends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace studio {

namespace detail {

struct TextChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::function<void()> on_arrival;
};

}  // namespace detail

// A sending end. Copies are further sending ends of the same channel.
class TextSender {
 public:
  explicit TextSender(std::shared_ptr<detail::TextChannelState> state);
  TextSender(const TextSender& other);
  TextSender(TextSender&& other) noexcept : state_(std::move(other.state_)) {}
  TextSender& operator=(const TextSender& other);
  TextSender& operator=(TextSender&& other) noexcept;
  ~TextSender();

  // Queues the text; false (and nothing queued) when the receiving end is gone.
  bool send(std::string text) const;

  // Queues the texts in order at once, as one arrival; false (and nothing queued) when the
  // receiving end is gone.
  bool send_all(std::vector<std::string> texts) const;

  // Whether the receiving end still exists.
  bool receiver_alive() const;

 private:
  void release();
  std::shared_ptr<detail::TextChannelState> state_;
};

// The one receiving end. When it goes, every later send fails and what was queued is dropped.
class TextReceiver {
 public:
  explicit TextReceiver(std::shared_ptr<detail::TextChannelState> state)
      : state_(std::move(state)) {}
  TextReceiver(TextReceiver&& other) noexcept = default;
  TextReceiver& operator=(TextReceiver&& other) noexcept;
  TextReceiver(const TextReceiver&) = delete;
  TextReceiver& operator=(const TextReceiver&) = delete;
  ~TextReceiver();

  // The oldest queued text, without waiting; nothing when the queue is empty.
  std::optional<std::string> try_receive();

  // The oldest queued text, waiting for one at most `limit`; nothing when none came in time.
  // With every sending end gone and nothing queued it answers nothing at once.
  std::optional<std::string> receive_for(std::chrono::milliseconds limit);

  // Whether any sending end still exists.
  bool senders_alive() const;

  // For a receiver that waits on more than this channel: calls `call` when a text arrives in an
  // empty queue and when the last sending end goes, on the sending thread and outside the
  // channel's lock. Once told, the receiver is to take every text queued (texts that join a
  // queue that is not empty tell nothing). It is let go with the receiving end.
  void on_arrival(std::function<void()> call);

 private:
  void release();
  std::shared_ptr<detail::TextChannelState> state_;
};

// A new channel: its first sending end and its receiving end.
std::pair<TextSender, TextReceiver> make_text_channel();

}  // namespace studio
