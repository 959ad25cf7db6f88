/*
 * Makes a loopback port that never answers: a listener that never accepts, whose queue is filled
 * by connections the object keeps open, so that later connection attempts wait unanswered. The
 * listener and the filler sockets live as long as the DroppingPort, so the port drops requests
 * only while the object exists. run_in_own_network runs a function on a new thread inside a fresh
 * network namespace with loopback brought up. It then passes back either the reason it could not
 * run the function or any exception the function threw.
 */
#include "support/dropping_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace studio::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Appends the text for the current errno, so it must be built right after the call that failed.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

DroppingPort::DroppingPort(std::uint16_t port) {
  listener_ = host::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // SO_REUSEADDR lets a fixed port be bound again soon after an earlier socket on it was closed.
  int on = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback(port);
  socklen_t size = sizeof address;
  // A backlog of 0 leaves room for one connection that is never accepted.
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_.get(), 0) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw failure("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // Reads the bound port back, so a request for port 0 becomes the port the system chose.
  port_ = ntohs(address.sin_port);
  // Connects until one is left waiting: from then on the queue is full and requests are dropped.
  for (int i = 0; i < 8; ++i) {
    host::UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in target = loopback(port_);
    ::connect(filler.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
    pollfd entry{filler.get(), POLLOUT, 0};
    // The connect does not block; poll waits up to 300 ms for it to finish. No answer in that time
    // means the queue is full. That socket is kept as well, so the queue stays full.
    bool answered = ::poll(&entry, 1, 300) > 0;
    fillers_.push_back(std::move(filler));
    if (!answered) {
      return;
    }
  }
  // If all eight attempts were answered, the listener is taken as one that does not drop requests.
  throw std::runtime_error("127.0.0.1:" + std::to_string(port_) +
                           " kept accepting connections: it does not drop them");
}

std::string run_in_own_network(const std::function<void()>& what) {
  std::string why_not;
  std::exception_ptr thrown;
  // A network namespace belongs to the thread that made it; the test's own threads stay outside.
  std::thread([&] {
    // Making a namespace takes privileges. Without them the reason is returned and `what` never
    // runs.
    if (::unshare(CLONE_NEWNET) != 0) {
      why_not = std::string("no network namespace of its own: ") + std::strerror(errno);
      return;
    }
    host::UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    // Loopback starts down in a new namespace, so its flags are read and then set again with
    // IFF_UP added.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control.get(), SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    if (!up || ::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) {
      why_not = std::string("cannot bring up the loopback interface: ") + std::strerror(errno);
      return;
    }
    try {
      // The exception is caught inside the thread and rethrown after the join on the caller's
      // thread, because an exception leaving a std::thread ends the process.
      what();
    } catch (...) {
      thrown = std::current_exception();
    }
  }).join();
  if (thrown) {
    std::rethrow_exception(thrown);
  }
  // The reason is empty when `what` ran.
  return why_not;
}

}  // namespace studio::testing
