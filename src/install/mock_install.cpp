/*
 * Replays the events of a successful run over the fixed step plan: started, then each step begun
 * and succeeded with the run's pauses, then done with exit code 0.
 */
#include "install/mock_install.hpp"

#include <thread>

#include "install/install_reporter.hpp"

namespace studio::install {

void run_mock_install(const MockInstallRun& run) {
  const InstallReporter reporter(run.app, run.run_id, kInstallStepPlan.size());
  reporter.started(run.target_os, "mock", "mock://install/" + run.target_os + "/pipeline");
  for (std::size_t i = 0; i < kInstallStepPlan.size(); ++i) {
    const std::string_view title = kInstallStepPlan[i].title;
    begin_step(reporter, i, title, run.pacing.mock_step_pause);
    // A zero work time skips the sleep.
    if (run.pacing.mock_work.count() > 0) {
      std::this_thread::sleep_for(run.pacing.mock_work);
    }
    succeed_step(reporter, i, title, /*completed_line=*/true);
  }
  reporter.done(true, 0);
}

}  // namespace studio::install
