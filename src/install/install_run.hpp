#pragma once

// What an install run's worker thread is given. It owns all of it: the command that started the
// run has answered by the time the worker uses it.

#include <chrono>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "install/install_plan.hpp"
#include "install/install_records.hpp"

namespace studio::install {

// The fixed pauses of a run. Tests shorten them; the program keeps the defaults.
struct InstallPacing {
  // Between a step's waiting and running events on this machine.
  std::chrono::milliseconds local_step_pause{2000};
  // The same on a remote host.
  std::chrono::milliseconds remote_step_pause{1000};
  // The same in a mock run, and what a mock step's work takes.
  std::chrono::milliseconds mock_step_pause{2000};
  std::chrono::milliseconds mock_work{800};
};

// The pacing that the start commands give new runs.
InstallPacing install_pacing();

// Tests only: new runs get `pacing` for the scope's life.
class ScopedInstallPacingForTesting {
 public:
  explicit ScopedInstallPacingForTesting(InstallPacing pacing);
  ~ScopedInstallPacingForTesting();
  ScopedInstallPacingForTesting(const ScopedInstallPacingForTesting&) = delete;
  ScopedInstallPacingForTesting& operator=(const ScopedInstallPacingForTesting&) = delete;

 private:
  InstallPacing previous_;
};

// A real run on this machine, for the machine's own system.
struct LocalInstallRun {
  App app;
  std::string run_id;
  std::string target_os;
  std::vector<InstallStep> steps;
  InstallPacing pacing;
};

// A real run on a remote host: the request's connection fields and targetOs exactly as received.
struct RemoteInstallRun {
  App app;
  std::string run_id;
  records::StartRemoteInstallRequest request;
  std::string target_os;
  std::vector<InstallStep> steps;
  InstallPacing pacing;
};

// A simulated run: no scripts, only the events of a successful run.
struct MockInstallRun {
  App app;
  std::string run_id;
  std::string target_os;
  InstallPacing pacing;
};

}  // namespace studio::install
