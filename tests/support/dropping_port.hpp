#pragma once

// A host that silently drops packets, made on the loopback interface without a firewall: a
// listener that never accepts, whose queue is full, has the kernel drop every later connection
// request to it, so a connect waits as it does for a blackholed address. No traffic leaves the
// machine.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/files.hpp"

namespace studio::testing {

class DroppingPort {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks) and fills the listener's queue.
  // Throws when the port cannot be taken or does not start dropping.
  explicit DroppingPort(std::uint16_t port = 0);

  std::uint16_t port() const { return port_; }

 private:
  host::UniqueFd listener_;
  std::vector<host::UniqueFd> fillers_;
  std::uint16_t port_ = 0;
};

// Runs `what` on a thread of its own inside a new network namespace with only the loopback
// interface up, where the fixed SSH ports (22, 2222, 22022) are free to listen on and the machine's
// own are not touched; sockets `what` opens belong to that namespace. Answers why not (and runs
// nothing) where no namespace can be made: it takes root.
std::string run_in_own_network(const std::function<void()>& what);

}  // namespace studio::testing
