#pragma once

// An install run on this machine: the step scripts of this machine's system staged into a private
// folder and run one after the other, their output relayed line by line as install:log events.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "install/install_plan.hpp"
#include "install/install_reporter.hpp"
#include "install/install_run.hpp"
#include "runtime/step_scripts.hpp"

namespace studio::install {

// The body of a local run's worker. Reports only through events; removes its staging folder when
// it ends after the staging.
void run_local_install(const LocalInstallRun& run);

// Stages the steps' scripts with runtime::stage_local_step_scripts in the temporary folder (TMPDIR,
// else /tmp); the staged folder goes when the result goes.
Result<runtime::StagedScripts> stage_local_install_scripts(std::string_view run_id,
                                                           const std::vector<InstallStep>& steps);

struct StepExit {
  std::int32_t exit_code = 0;  // 0: a failing exit is a failure text instead
  bool already_installed = false;
};

// Runs one staged script in its folder, PATH set to the program folders and the runtime CLI's
// folder when they can be formed, and relays every output line through the reporter as it comes.
// Failures: "failed to determine script directory for '<path>'", "failed to start install process:
// <cause>", "install command exited with non-zero status (<code>)".
Result<StepExit> run_local_install_step(const InstallReporter& reporter, std::string_view target_os,
                                        const std::filesystem::path& script);

}  // namespace studio::install
