#pragma once

// The six steps of an install run and the step scripts that carry them out.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/result.hpp"
#include "runtime/step_scripts.hpp"

namespace studio::install {

// One step of a run: the title the events carry as stepName, and its script (the shipped script
// when planned, the staged copy once a run has staged it).
using InstallStep = runtime::StepScript;

struct PlannedStepRow {
  std::string_view id;  // names the script file
  std::string_view title;
};

inline constexpr std::array<PlannedStepRow, 6> kInstallStepPlan{{
    {"init", "Installation preparation"},
    {"01_check_env", "Environment check"},
    {"02_install_deps", "Dependency installation"},
    {"03_install_tessoran", "Tessoran core installation"},
    {"04_verify_status", "Status verification"},
    {"05_prepare_runtime", "Tessoran runtime preparation"},
}};

// Finds the script of a step id for a target system word; nothing when it is not there.
using StepScriptLookup = std::function<std::optional<std::filesystem::path>(
    std::string_view target_os, std::string_view step_id)>;

// The six steps in plan order with their scripts, or "missing install script for step '<title>'
// on target '<target>'" for the first step whose script the lookup does not find.
Result<std::vector<InstallStep>> plan_install_steps(const StepScriptLookup& lookup,
                                                    std::string_view target_os);

// The same with the scripts of the application's resource folder
// (scripts/install/<target>/<step id>.<sh|ps1>).
Result<std::vector<InstallStep>> plan_install_steps(const App& app, std::string_view target_os);

}  // namespace studio::install
