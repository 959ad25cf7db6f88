#include "install/remote_install.hpp"

#include "install/install_reporter.hpp"

namespace studio::install {

void run_remote_install(const RemoteInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, run.steps.size());
  reporter.fail_run("remote install runs are not available yet", 1);
}

}  // namespace studio::install
