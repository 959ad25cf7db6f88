#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "install/install_reporter.hpp"
#include "install/install_run.hpp"
#include "ssh/session.hpp"

namespace studio::install {

// The body of a remote run's worker: the planned steps run on the remote host over SSH. Reports
// only through events.
void run_remote_install(const RemoteInstallRun& run);

struct RemoteStepExit {
  std::int32_t exit_status = 0;
  bool already_installed = false;
};

// Runs one staged step and relays its output as it arrives, with a heartbeat line while it is
// silent. Answers its exit status (not judged here) and whether it printed the already-installed
// marker.
Result<RemoteStepExit> run_remote_install_step(const InstallReporter& reporter,
                                               const ssh::SshSession& session,
                                               std::string_view step_command);

// "[installer] Remote step is still running with no new output (<n>s elapsed)."
std::string remote_heartbeat_line(std::chrono::seconds silent_for);

}  // namespace studio::install
