#pragma once

// The runtime CLI on a remote host, run over an open session.

#include <string>
#include <vector>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// Runs the remote `tessoran` with each argument quoted as one word (plain run, PATH of the
// non-login shell) and answers its cleaned, trimmed output; a non-zero exit fails with
// "remote tessoran command failed (exit code: N)[. output]".
Result<std::string> run_remote_tessoran_cli(const ssh::SshSession& session,
                                            const std::vector<std::string>& args);

}  // namespace studio::runtime
