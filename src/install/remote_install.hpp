#pragma once

#include "install/install_run.hpp"

namespace studio::install {

// The body of a remote run's worker: the planned steps run on the remote host over SSH. Reports
// only through events.
void run_remote_install(const RemoteInstallRun& run);

}  // namespace studio::install
