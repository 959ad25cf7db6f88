#pragma once

// Other processes of this machine: which of them listen on a TCP port, and ending one.

#include <cstdint>
#include <string>
#include <vector>

namespace studio::host {

struct ListeningProcess {
  std::int64_t pid = 0;
  // The user the process runs as.
  std::uint32_t user_id = 0;
  // Its arguments joined by single blanks; empty when the system does not tell.
  std::string command_line;
};

// The processes holding a listening TCP socket (IPv4 or IPv6, any address) on `port`, each once,
// as far as this user may see them. Processes whose details cannot be read are left out; nothing
// is an error.
std::vector<ListeningProcess> tcp_listening_processes(std::uint16_t port);

// The user this process runs as.
std::uint32_t current_user_id();

// Ends the process at once (SIGKILL); a failure (gone already, not permitted) is ignored.
void kill_process_now(std::int64_t pid);

}  // namespace studio::host
