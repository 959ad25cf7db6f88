/*
 * Decides whether the local gateway is up. It first tries a TCP connect to the loopback address on
 * kGatewayPort. Only when that connect fails does it run the runtime's CLI "gateway status" and
 * read the output text.
 */
#include "install/gateway_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "exec/local_runners.hpp"
#include "install/gateway_config.hpp"

namespace studio::install {

bool gateway_port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The test is a completed connect and nothing more; the socket is closed right after in both
  // cases and no data is exchanged.
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  return rc == 0;
}

bool gateway_status_says_running(std::string_view status_output) {
  std::string lower(status_output);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // The matching ignores case, so "Runtime: running" counts. A status that also says the port is
  // not listening, or that the start is blocked, is read as not running.
  return lower.contains("runtime: running") && !lower.contains("is not listening") &&
         !lower.contains("start blocked");
}

bool check_local_gateway_running() {
  if (gateway_port_accepts(kGatewayPort)) {
    return true;
  }
  auto status = exec::run_local_tessoran_cli({"gateway", "status"});
  // A failed CLI run is read as empty text, which cannot contain "runtime: running", so the answer
  // is false.
  return gateway_status_says_running(status ? *status : std::string());
}

}  // namespace studio::install
