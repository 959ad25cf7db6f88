#pragma once

// The server's host key against the user's OpenSSH known-hosts file, with first-use acceptance.

#include <libssh2.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::ssh::detail {

// How OpenSSH names a host in known_hosts: the bare host on port 22, "[host]:port" elsewhere.
std::string known_host_name(std::string_view host, std::uint16_t port);

// Checks the key the server showed in the handshake of `session`. A host that has no key of that
// kind and no other key recorded is accepted and one line is appended (the folder is made 0700
// and the file 0600 when they do not exist). A recorded key that differs, or only keys of other
// kinds being recorded, refuses the host. Lines that cannot be read are skipped and left as they
// are; the file is never rewritten. Concurrent checks are serialised by a lock on the file.
Result<void> check_known_host(LIBSSH2_SESSION* session, std::string_view host, std::uint16_t port,
                              const std::filesystem::path& known_hosts);

}  // namespace studio::ssh::detail
