#pragma once

// TCP connections this program opens (SSH sessions to remote hosts, the reachability test of the
// local gateway) and the one it accepts (a browser's login callback on the loopback address).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/files.hpp"

namespace studio::host {

// A TCP connection to the first address of `host` that accepts one (names resolved by the system;
// IPv4 and IPv6), each address given at most `attempt_limit` to answer: a host that drops packets
// would otherwise hold the caller for as long as the system keeps resending (minutes). An attempt
// ended by the limit fails as a timed-out connect does. The answered socket is blocking. Fails with
// "failed to connect to <address>: <cause>", where `address` is the caller's text for the target.
Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port,
                             const std::string& address, std::chrono::milliseconds attempt_limit);

// Bounds every blocking read and write on the socket to `timeout` (at least 1 ms).
void set_socket_timeouts(const UniqueFd& socket, std::chrono::milliseconds timeout);

// Small writes leave at once instead of waiting until the peer has acknowledged the earlier ones
// (no Nagle delay): for request-and-answer protocols where several parties write on one
// connection.
void send_without_delay(const UniqueFd& socket);

// Waits until the socket is readable (`for_reading`) or writable (`for_writing`), or `limit`
// passes. True when it became ready (or failed, which the next read or write reports).
bool wait_for_socket(const UniqueFd& socket, bool for_reading, bool for_writing,
                     std::chrono::milliseconds limit);

// Whether a TCP connect to 127.0.0.1:`port` succeeds (an ordinary blocking connect, closed at
// once).
bool loopback_port_accepts(std::uint16_t port);

// A listening TCP socket on 127.0.0.1:`port`, bound with SO_REUSEADDR (a port whose last
// connection is still closing can be taken again) and never SO_REUSEPORT (a port another program
// listens on cannot be shared). The system's text, as os_error_text words it, on failure.
Result<UniqueFd> listen_on_loopback(std::uint16_t port);

// The next connection to the listener, waiting at most `limit`: nothing when none came in time.
// The system's text on failure.
Result<std::optional<UniqueFd>> accept_connection(const UniqueFd& listener,
                                                  std::chrono::milliseconds limit);

// One read of at most `buffer.size()` bytes, waiting at most `limit` for them; 0 when the peer has
// closed. A read that found nothing in time fails with the system's time-out text.
Result<std::size_t> receive_once(const UniqueFd& socket, std::span<char> buffer,
                                 std::chrono::milliseconds limit);

// Sends every byte; a peer that has gone is an error, never a signal (MSG_NOSIGNAL).
Result<void> send_all(const UniqueFd& socket, std::string_view bytes);

// One recv() of at most `length` bytes with `flags`, as a library's receive hook wants it: the
// count received, 0 when the peer has closed, or minus the system's error number (-EAGAIN when
// nothing is there on a non-blocking socket). Retries after EINTR.
std::ptrdiff_t receive_or_error_number(int socket, void* buffer, std::size_t length, int flags);

// Ends both directions of the connection at once; whatever reads or writes on it next fails at
// once instead of waiting for a peer that may never answer.
void shut_down_socket(const UniqueFd& socket);

}  // namespace studio::host
