/*
 * Holds one process-wide pacing behind a mutex; install_pacing returns a copy, and a test scope
 * swaps in its own value and restores the saved one when destroyed.
 */
#include "install/install_run.hpp"

#include <mutex>

namespace studio::install {

namespace {

std::mutex pacing_mutex;
InstallPacing current_pacing;

}  // namespace

InstallPacing install_pacing() {
  std::lock_guard lock(pacing_mutex);
  return current_pacing;
}

ScopedInstallPacingForTesting::ScopedInstallPacingForTesting(InstallPacing pacing) {
  std::lock_guard lock(pacing_mutex);
  previous_ = current_pacing;
  current_pacing = pacing;
}

ScopedInstallPacingForTesting::~ScopedInstallPacingForTesting() {
  std::lock_guard lock(pacing_mutex);
  current_pacing = previous_;
}

}  // namespace studio::install
