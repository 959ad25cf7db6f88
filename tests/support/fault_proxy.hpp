#pragma once

// The fault-injecting TCP proxy (tests/support/fault_proxy.py) between this program and the test
// OpenSSH server: a link that works until the test tells it to break.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace studio::testing {

class FaultProxy {
 public:
  // Listens on 127.0.0.1 and forwards to 127.0.0.1:`target_port`; `options` are passed on to the
  // script (such as "--reset-after-client-bytes 100"). Throws when it does not start.
  explicit FaultProxy(std::uint16_t target_port, std::string_view options = "");
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;
  ~FaultProxy();

  std::uint16_t port() const { return port_; }

  // Applies one command of the script ("stall", "reset", "throttle 20480", "kill-server") to the
  // connections open now and to later ones; returns once the proxy has applied it.
  void command(std::string_view line);

 private:
  std::string read_line();

  pid_t pid_ = -1;
  int to_proxy_ = -1;
  int from_proxy_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace studio::testing
