#pragma once

// Opening authenticated SSH sessions to remote instances.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::ssh {

// Session time-outs the program uses: most remote operations, the remote statistics and alerts,
// and long remote work (install steps, preparation, plugin installs, backups, SCP).
inline constexpr std::chrono::seconds kSshTimeout{40};
inline constexpr std::chrono::seconds kSshStatsTimeout{90};
inline constexpr std::chrono::seconds kSshLongTimeout{600};

// The longest one TCP connect attempt (one address, one port) waits, or the session time-out when
// that is shorter: a host that drops packets must not hold a call, and every status shown with
// it, for the minutes the system would keep resending.
inline constexpr std::chrono::seconds kConnectAttemptLimit{15};

// One open, authenticated SSH session over its own TCP connection. Copies share the session;
// the connection is closed when the last copy (or the last channel open on it) goes away.
// Several threads may run commands on one session at the same time, each on its own channel; the
// library calls themselves are taken one at a time.
class SshSession {
 public:
  struct State;

  explicit SshSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The port this session reached the server on (after the fallback rule).
  std::uint16_t port() const;
  // How many holders share the session at the moment (the session itself and open channels).
  long holders() const { return state_.use_count(); }

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// Connects, checks the host key against this user's ~/.ssh/known_hosts (first use records the
// key; a changed key refuses the session), and logs in with the key when `authMethod` is "ssh"
// and with the password otherwise. The requested port is tried first, then 22, 2222 and 22022,
// moving on only after a refused, unreachable or unanswered port or a failed handshake. Blocks
// the caller: each connect attempt waits at most kConnectAttemptLimit (or `timeout` when
// shorter), every later step at most `timeout`. Failures are the user-facing texts.
Result<SshSession> open_ssh_session(const records::RemoteTessoranConnectionRequest& connection,
                                    std::chrono::nanoseconds timeout);

// "ssh key auth failed: " + cause.
std::string ssh_key_auth_error(std::string_view cause);

// The ports tried for `requested`, in order, without repeats.
std::vector<std::uint16_t> ssh_port_list(std::uint16_t requested);

// The session's blocking time-out in whole milliseconds: at least 1, at most 4294967295.
std::uint32_t session_timeout_ms(std::chrono::nanoseconds timeout);

// Whether a failed attempt's text says the port was wrong or unreachable, so the next port is
// worth trying.
bool should_try_next_port(std::string_view attempt_text);

}  // namespace studio::ssh
