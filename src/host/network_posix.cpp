// TCP connections on a POSIX system.

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/network.hpp"
#include "host/threads.hpp"

namespace studio::host {

namespace {

// Connects `fd` to `target`, waiting at most `limit`: 0 or the system's error number (ETIMEDOUT
// when the limit ended it). The socket is non-blocking while it waits, blocking again after.
int connect_within(const UniqueFd& fd, const addrinfo& target, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // The original flags are kept so that blocking mode can be restored once the connect succeeds.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return errno;
  }
  int error = 0;
  // A non-blocking connect normally reports EINPROGRESS. An immediate success leaves error at 0
  // and skips the wait.
  if (::connect(fd.get(), target.ai_addr, target.ai_addrlen) != 0) {
    error = errno;
  }
  // An interrupted connect goes on by itself, as one in progress does.
  if (error == EINPROGRESS || error == EINTR) {
    // Preset so that a loop that runs out of time without an answer reports ETIMEDOUT.
    auto deadline = Clock::now() + limit;
    error = ETIMEDOUT;
    for (;;) {
      // Rounding up keeps 0.4 ms left from becoming a 0 ms poll that spins. The wait is recomputed
      // from the deadline, so an EINTR retry never stretches the total limit.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      pollfd entry{fd.get(), POLLOUT, 0};
      // The clamp keeps the millisecond count inside int for poll.
      int rc = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (rc < 0 && errno == EINTR) {
        continue;
      }
      if (rc < 0) {
        error = errno;
        break;
      }
      // Writable means the attempt has ended. SO_ERROR then holds 0 or its cause, for example
      // ECONNREFUSED.
      if (rc > 0) {
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
          error = errno;
        }
        break;
      }
    }
  }
  // Blocking mode is restored only for a connected socket; a failed one is not handed back.
  if (error == 0 && ::fcntl(fd.get(), F_SETFL, flags) < 0) {
    error = errno;
  }
  return error;
}

}  // namespace

Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port,
                             const std::string& address, std::chrono::milliseconds attempt_limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    return fail(fmt::format("failed to connect to {}: {}", address, ::gai_strerror(rc)));
  }
  // Each tried address overwrites this. If an IPv6 address is refused and then the IPv4 one times
  // out, the time-out is what the caller sees.
  int error = EHOSTUNREACH;
  UniqueFd connected;
  for (addrinfo* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
    UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
    if (!fd) {
      error = errno;
      continue;
    }
    error = connect_within(fd, *entry, attempt_limit);
    if (error == 0) {
      connected = std::move(fd);
    }
  }
  ::freeaddrinfo(found);
  // The message names the caller's address text, not the resolved address that was tried.
  if (!connected) {
    return fail(fmt::format("failed to connect to {}: {}", address, system_error_text(error)));
  }
  return connected;
}

void set_socket_timeouts(const UniqueFd& socket, std::chrono::milliseconds timeout) {
  // Raised to 1 ms because a zero timeval means no time-out at all for these options. For example,
  // 1500 ms becomes 1 s and 500000 µs.
  long long ms = std::max<long long>(1, timeout.count());
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void send_without_delay(const UniqueFd& socket) {
  int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool wait_for_socket(const UniqueFd& socket, bool for_reading, bool for_writing,
                     std::chrono::milliseconds limit) {
  pollfd entry{socket.get(),
               static_cast<short>((for_reading ? POLLIN : 0) | (for_writing ? POLLOUT : 0)), 0};
  // A negative limit becomes 0, which makes poll only check readiness. Passed through, a negative
  // value would make poll wait forever.
  long long ms = std::max<long long>(0, limit.count());
  int rc;
  do {
    rc = ::poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
  } while (rc < 0 && errno == EINTR);
  // A poll error also counts as true, so the caller's next read or write reports it.
  return rc != 0;
}

bool loopback_port_accepts(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

Result<UniqueFd> listen_on_loopback(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    return fail(os_error_text(errno));
  }
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return fail(os_error_text(errno));
  }
  return fd;
}

Result<std::optional<UniqueFd>> accept_connection(const UniqueFd& listener,
                                                  std::chrono::milliseconds limit) {
  pollfd entry{listener.get(), POLLIN, 0};
  int rc;
  do {
    // A limit of 0 or less only checks whether a connection is already waiting.
    rc = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, limit.count())));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    return fail(os_error_text(errno));
  }
  if (rc == 0) {
    return std::optional<UniqueFd>();
  }
  int fd;
  do {
    // Sets close-on-exec in the same call as the accept, so no moment exists where the new
    // descriptor could leak into a started child.
    fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A client that gave up between the wake-up and the accept: keep waiting.
    if (errno == ECONNABORTED || errno == EAGAIN) {
      return std::optional<UniqueFd>();
    }
    return fail(os_error_text(errno));
  }
  return std::optional<UniqueFd>(UniqueFd(fd));
}

Result<std::size_t> receive_once(const UniqueFd& socket, std::span<char> buffer,
                                 std::chrono::milliseconds limit) {
  // The time-outs stay on the socket after this call and bound later reads and writes too. A read
  // that hits the limit fails with EAGAIN's text.
  set_socket_timeouts(socket, limit);
  ssize_t n;
  do {
    n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return fail(os_error_text(errno));
  }
  return static_cast<std::size_t>(n);
}

Result<void> send_all(const UniqueFd& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes. The rest is sent on the next turn: of 10 bytes, 4
    // sent leaves 6.
    ssize_t n = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::ptrdiff_t receive_or_error_number(int socket, void* buffer, std::size_t length, int flags) {
  ssize_t n;
  do {
    n = ::recv(socket, buffer, length, flags);
  } while (n < 0 && errno == EINTR);
  // Negating errno packs the error into the same return value as a byte count; 0 still means the
  // peer closed.
  return n < 0 ? -errno : n;
}

// Unlike close, this leaves the descriptor valid for its owner while waking any thread blocked on
// it.
void shut_down_socket(const UniqueFd& socket) {
  ::shutdown(socket.get(), SHUT_RDWR);
}

}  // namespace studio::host
