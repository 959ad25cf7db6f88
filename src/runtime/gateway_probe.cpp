/*
 * Decides whether the local gateway runs. A loopback connect to the gateway port is tried first.
 * Only when that fails does it run the CLI's status command and search its lowercased text for the
 * running phrase and the two phrases that overrule it.
 */
#include "runtime/gateway_probe.hpp"

#include <string>

#include "host/network.hpp"
#include "runtime/gateway_config.hpp"
#include "runtime/local_runners.hpp"

namespace studio::runtime {

bool gateway_port_accepts(std::uint16_t port) {
  return host::loopback_port_accepts(port);
}

bool gateway_status_says_running(std::string_view status_output) {
  std::string lower(status_output);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // Lowercasing covers ASCII only, and either blocking phrase wins. "Runtime: RUNNING" alone gives
  // true, but the same text followed by "start blocked" gives false.
  return lower.contains("runtime: running") && !lower.contains("is not listening") &&
         !lower.contains("start blocked");
}

bool check_local_gateway_running() {
  if (gateway_port_accepts(kGatewayPort)) {
    return true;
  }
  auto status = runtime::run_local_tessoran_cli({"gateway", "status"});
  // A failed CLI run is judged as empty text, which never holds "runtime: running", so it counts
  // as not running.
  return gateway_status_says_running(status ? *status : std::string());
}

}  // namespace studio::runtime
