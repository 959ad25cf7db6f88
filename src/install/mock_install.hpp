#pragma once

#include "install/install_run.hpp"

namespace studio::install {

// The body of a mock run's worker: the events of a successful six-step run with the run's
// pauses, no scripts and no changes to the machine. Ends with install:done success, exit code 0.
void run_mock_install(const MockInstallRun& run);

}  // namespace studio::install
