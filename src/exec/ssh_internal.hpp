#pragma once

// What the SSH sources share and callers never see: the session's inside and libssh2 helpers.

#include <libssh2.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "exec/ssh_session.hpp"

namespace studio::exec {

struct SshSession::State {
  int socket = -1;
  LIBSSH2_SESSION* session = nullptr;
  std::uint16_t port = 0;
  std::mutex lock;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Frees the session and closes the socket; no disconnect message is sent.
  ~State();
};

namespace ssh_detail {

// Once per process, before the first libssh2 call.
void ensure_libssh2_ready();

// libssh2's last failure on `session` as "[Session(<code>)] <message>".
std::string library_error(LIBSSH2_SESSION* session);

// Milliseconds since the Unix epoch, 0 when the clock reads earlier.
std::uint64_t unix_millis();

}  // namespace ssh_detail
}  // namespace studio::exec
