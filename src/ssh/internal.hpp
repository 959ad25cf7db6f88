#pragma once

// What the SSH sources share and callers never see: the session's inside and libssh2 helpers.

#include <libssh2.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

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

}  // namespace detail
}  // namespace studio::ssh
