#pragma once

// What the SSH sources share and callers never see: the session's inside and libssh2 helpers.

#include <libssh2.h>

#include <chrono>
#include <cstdint>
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
  // The session time-out: how long any one wait for the server may last.
  std::chrono::milliseconds timeout{0};
  std::mutex lock;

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

// Waits until the session's socket can move data the way libssh2 last wanted it to, or `limit`
// passes. False when `limit` passed first. Called without the session's lock.
bool wait_for_session(const SshSession::State& state, std::chrono::milliseconds limit);

// A channel and the session it lives on; the session stays alive while the channel does.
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

// The channel helpers below are called with the session's lock held. Those that answer a bare
// cause leave the wording of the failure to their caller.

// A new "session" channel; "failed to open ssh channel: <cause>".
Result<std::unique_ptr<Channel>> open_channel(const std::shared_ptr<SshSession::State>& state);

// Standard error merged into standard output and an "xterm" terminal of 240 by 80 without modes,
// before the command starts; "failed to configure ssh extended data handling: <cause>" or
// "failed to request ssh pty: <cause>".
Result<void> prepare_pty(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel);

// Starts the command exactly as written (the remote user's shell reads it); the cause.
Result<void> exec_command(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel,
                          std::string_view command);

// Waits for the server to close the channel; the cause.
Result<void> wait_channel_closed(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel);

// The command's exit status, 128 + the signal's number when a signal ended it; the cause.
Result<std::int32_t> channel_exit_status(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel);

}  // namespace detail
}  // namespace studio::ssh
