#pragma once

// Whether the gateway on this machine answers.

#include <cstdint>
#include <string_view>

namespace studio::runtime {

// True when a TCP connect to 127.0.0.1:`port` succeeds (an ordinary blocking connect).
bool gateway_port_accepts(std::uint16_t port);

// Whether the text of `tessoran gateway status` says the gateway runs: it holds "runtime: running"
// and neither "is not listening" nor "start blocked", ASCII letters compared without case.
bool gateway_status_says_running(std::string_view status_output);

// Anything listening on 127.0.0.1:18789 counts as the gateway; otherwise `tessoran gateway status`
// decides (a failed run counts as no output).
bool check_local_gateway_running();

}  // namespace studio::runtime
