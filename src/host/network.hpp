#pragma once

// TCP connections this program opens: SSH sessions to remote hosts and the reachability test of
// the local gateway.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "host/files.hpp"

namespace studio::host {

// A blocking TCP connection to the first address of `host` that accepts one (names resolved by
// the system; IPv4 and IPv6). Fails with "failed to connect to <address>: <cause>", where
// `address` is the caller's text for the target.
Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port,
                             const std::string& address);

// Bounds every blocking read and write on the socket to `timeout` (at least 1 ms).
void set_socket_timeouts(const UniqueFd& socket, std::chrono::milliseconds timeout);

// Waits until the socket is readable (`for_reading`) or writable (`for_writing`), or `limit`
// passes. True when it became ready (or failed, which the next read or write reports).
bool wait_for_socket(const UniqueFd& socket, bool for_reading, bool for_writing,
                     std::chrono::milliseconds limit);

// Whether a TCP connect to 127.0.0.1:`port` succeeds (an ordinary blocking connect, closed at
// once).
bool loopback_port_accepts(std::uint16_t port);

}  // namespace studio::host
