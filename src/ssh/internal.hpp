#pragma once

// What the SSH sources share and callers never see: the session's inside and libssh2 helpers.

#include <libssh2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/files.hpp"
#include "ssh/session.hpp"

namespace studio::ssh {

struct SshSession::State {
  host::UniqueFd socket;
  LIBSSH2_SESSION* session = nullptr;
  std::uint16_t port = 0;
  // "host:port", for failure texts.
  std::string address;
  // The session time-out: how long any one wait for the server may last.
  std::chrono::milliseconds timeout{0};
  // Held around each libssh2 call on the session, so that several commands share it: never across
  // a wait for the server, except while libssh2 holds half a packet that nothing may overtake.
  std::mutex lock;
  // Held for a whole channel opening, channel request (terminal, command start) or SCP start:
  // libssh2 keeps an opening's progress in the session, so two at once would continue each
  // other's; and a request that waits for its answer takes a success or failure meant for another
  // channel as its own failure.
  std::mutex opening;
  // When anything last came from the server (steady clock, in its ticks); the keepalive deadline
  // is measured from here.
  std::atomic<std::int64_t> last_heard{0};
  // How many reads brought bytes from the server; changes only under `lock`. libssh2 queues what
  // it reads for every channel, so a thread that reads for its own channel may take another's
  // bytes off the socket: a waiter learns from a new count that its own may have come.
  std::atomic<std::uint64_t> receipts{0};
  // Waiting for the server (wait_for_server): one waiter at a time watches the socket, the others
  // sleep on `news` until the count changes, the watcher leaves or their own slice ends.
  std::mutex waiting;
  std::condition_variable news;
  bool watching = false;
  // How often a keepalive goes while the session waits for the server.
  std::chrono::seconds keepalive_interval{0};

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Frees the session, then the socket closes; no disconnect message is sent.
  ~State();
};

namespace detail {

// Once per process, before the first libssh2 call.
void ensure_libssh2_ready();

// libssh2's last failure on `session` as "[Session(<code>)] <message>".
std::string library_error(LIBSSH2_SESSION* session);

using Clock = std::chrono::steady_clock;

// Installs the receive hook that keeps `state.last_heard`; before the handshake.
void watch_incoming(SshSession::State& state);

// After login: every later call returns at once instead of blocking, and keepalives are due
// every quarter of the session time-out (2 to 15 seconds).
void switch_to_shared_use(SshSession::State& state);

// What one try of a libssh2 call came to.
enum class Try { done, again, failed };

// What a thread had seen of the server when its last try ended: the session's receipts count.
using Heard = std::uint64_t;

// Tries `call` with the session's lock held. A call that must wait to send (libssh2 holds half a
// packet) is tried again with the lock still held, waiting for the socket up to `deadline`. True
// when done, false when it waits for the server: the caller waits without the lock
// (wait_for_server, with what `heard` was set to) and tries again. Failure: libssh2's text, or
// the time-out text. Wakes the session's waiters when the try took bytes from the socket.
Result<bool> try_call(SshSession::State& state, Clock::time_point deadline,
                      const std::function<Try(LIBSSH2_SESSION*)>& call, Heard* heard = nullptr);

// try_call until done, waiting for the server between tries until `deadline`.
Result<void> call_until_done(SshSession::State& state, Clock::time_point deadline,
                             const std::function<Try(LIBSSH2_SESSION*)>& call);

// The usual judgement of a libssh2 return code.
inline Try judge(long rc) {
  return rc == LIBSSH2_ERROR_EAGAIN ? Try::again : rc < 0 ? Try::failed : Try::done;
}

// Now plus the session time-out.
Clock::time_point deadline_from_now(const SshSession::State& state);

// Waits (without the session's lock) until the server sends something, another thread has taken
// bytes from the socket since the caller's try saw `heard` (they may be the caller's), or a short
// slice passes; never past `limit`. The caller tries again after it.
void wait_for_server(SshSession::State& state, Heard heard, std::chrono::milliseconds limit);

// Sends a keepalive when one is due, then fails when nothing has come from the server for the
// session time-out: a link that stalled without a TCP error ends here. Takes the lock itself.
Result<void> keep_link_alive(SshSession::State& state);

// Whether nothing has come from the server for `span`.
bool link_silent(const SshSession::State& state, std::chrono::milliseconds span);

// Whether keepalives have gone unanswered: nothing from the server for one keepalive interval and
// a second more (the library counts whole seconds).
bool keepalives_unanswered(const SshSession::State& state);

// Waits (without the session's lock) until the socket takes more bytes, or `deadline`; false when
// the deadline came first. Writers wait here before trying, so that a half-sent packet, which
// keeps the lock held, stays rare.
bool wait_until_writable(const SshSession::State& state, Clock::time_point deadline);

// "the connection to <address> stopped answering: nothing received for <ms> ms".
std::string link_lost_text(const SshSession::State& state);

// "[Session(-9)] timed out: no answer from <address> within <ms> ms".
std::string no_answer_text(const SshSession::State& state);

// A channel and the session it lives on; the session stays alive while the channel does. Freeing
// it waits briefly for the server's close; what is not done then the session's end finishes.
class Channel {
 public:
  Channel(std::shared_ptr<SshSession::State> state, LIBSSH2_CHANNEL* channel)
      : state_(std::move(state)), channel_(channel) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  LIBSSH2_CHANNEL* get() const { return channel_; }
  const std::shared_ptr<SshSession::State>& state() const { return state_; }

 private:
  std::shared_ptr<SshSession::State> state_;
  LIBSSH2_CHANNEL* channel_;
};

// The channel helpers below take the session's lock themselves, each wait bounded by the session
// time-out. Those that answer a bare cause leave the wording of the failure to their caller.

// A new "session" channel; "failed to open ssh channel: <cause>".
Result<std::unique_ptr<Channel>> open_channel(const std::shared_ptr<SshSession::State>& state);

// Standard error merged into standard output and an "xterm" terminal of 240 by 80 without modes,
// before the command starts; "failed to configure ssh extended data handling: <cause>" or
// "failed to request ssh pty: <cause>".
Result<void> prepare_pty(Channel& channel);

// Starts the command exactly as written (the remote user's shell reads it); the cause.
Result<void> exec_command(Channel& channel, std::string_view command);

// Tells the command its standard input has ended; the cause.
Result<void> send_eof(Channel& channel);

// Waits for the server to close the channel; the cause.
Result<void> wait_channel_closed(Channel& channel);

// The command's exit status, 128 + the signal's number when a signal ended it; the cause.
Result<std::int32_t> channel_exit_status(Channel& channel);

}  // namespace detail
}  // namespace studio::ssh
