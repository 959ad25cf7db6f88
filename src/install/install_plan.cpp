/*
 * Builds the ordered install steps by asking a script lookup for each row of kInstallStepPlan. The
 * lookup is either one the caller supplies or one over the application's resource scripts folder.
 * Planning stops at the first row without a script, so a successful result has one step per plan
 * row, in plan order.
 */
#include "install/install_plan.hpp"

#include <fmt/format.h>

#include <system_error>

#include "runtime/target_os.hpp"

namespace studio::install {

Result<std::vector<InstallStep>> plan_install_steps(const StepScriptLookup& lookup,
                                                    std::string_view target_os) {
  std::vector<InstallStep> steps;
  steps.reserve(kInstallStepPlan.size());
  for (const PlannedStepRow& row : kInstallStepPlan) {
    auto script = lookup(target_os, row.id);
    if (!script) {
      return fail(
          fmt::format("missing install script for step '{}' on target '{}'", row.title, target_os));
    }
    steps.push_back(InstallStep{std::string(row.title), std::move(*script)});
  }
  return steps;
}

Result<std::vector<InstallStep>> plan_install_steps(const App& app, std::string_view target_os) {
  std::optional<std::filesystem::path> resources;
  // When the application reports no resource folder, an empty optional is passed on.
  if (auto dir = app.resource_dir()) {
    resources = std::move(*dir);
  }
  const auto scripts_dir = runtime::script_resources_dir(resources);
  return plan_install_steps(
      [&](std::string_view target, std::string_view step_id) {
        // The lambda captures scripts_dir by reference; this is sound because it is only called
        // inside the plan_install_steps call below, while scripts_dir still lives.
        return runtime::install_script_path(scripts_dir, target, step_id);
      },
      target_os);
}

}  // namespace studio::install
