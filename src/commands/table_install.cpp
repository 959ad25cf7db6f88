// Installation and runtime lifecycle commands.

#include "commands/command_table.hpp"
#include "host/process.hpp"
#include "install/install_records.hpp"
#include "install/install_start.hpp"
#include "install/instance_console.hpp"
#include "install/prepare_announcement.hpp"
#include "install/prepare_runtime.hpp"
#include "install/provider_preparation.hpp"
#include "install/runtime_lifecycle.hpp"
#include "records/shared.hpp"

namespace studio::commands {

namespace {

// An absent request reads as an empty one, so the line then says the gateway is ensured and the
// machine is this one.
void announce_prepare_runtime(const records::PrepareTessoranRuntimeRequest& request) {
  // The line is built from two flags: whether the gateway is ensured and whether a remote target
  // is present.
  host::write_diagnostic_line(
      install::prepare_runtime_invoke_line(request.ensures_gateway(), request.remote.has_value()));
}

}  // namespace

std::vector<CommandRow> install_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  // Both install starts are synchronous, take the App with the request, and pass their install
  // functions directly.
  rows.push_back(
      sync_command<kAppRequest, StartInstallRequest>("start_install", install::start_install));
  rows.push_back(sync_command<kAppRequest, StartRemoteInstallRequest>(
      "start_remote_install", install::start_remote_install));
  // Instance commands run asynchronously, and the request is moved into
  // install::run_instance_command.
  rows.push_back(async_command<kRequest, ExecuteInstanceCommandRequest>(
      "execute_instance_command",
      "failed to execute instance command: ", [](ExecuteInstanceCommandRequest request) {
        return install::run_instance_command(std::move(request));
      }));
  // A thread_command row gives the command name, a thread name, a message text for a failed spawn,
  // a text for a disconnected thread, the work, and an announcement function. Provider preparation
  // takes the App and the request and uses no_announcement.
  rows.push_back(thread_command<kAppRequest, PrepareTessoranProviderRequest>(
      "prepare_tessoran_provider", "prepare-tessoran-provider",
      "failed to spawn prepare_tessoran_provider thread: ",
      "prepare_tessoran_provider thread disconnected", install::prepare_provider, no_announcement));
  // Runtime preparation may be called without a request, reading an absent one as empty, and
  // announce_prepare_runtime is handed to the row as its announcement.
  rows.push_back(thread_command<kOptionalRequest, PrepareTessoranRuntimeRequest>(
      "prepare_tessoran_runtime", "prepare-tessoran-runtime",
      "failed to spawn prepare_tessoran_runtime thread: ",
      "prepare_tessoran_runtime thread disconnected",
      [](PrepareTessoranRuntimeRequest request) {
        return install::prepare_runtime(request.ensures_gateway(), request.remote);
      },
      announce_prepare_runtime));
  // The local uninstall needs only the App and passes its function directly.
  rows.push_back(async_command<kApp>(
      "uninstall_tessoran_local",
      "failed to uninstall local Tessoran: ", install::uninstall_local_runtime));
  // The remote uninstall and the upgrade take the App and a request, and each moves its request
  // into its install function.
  rows.push_back(async_command<kAppRequest, UninstallRemoteTessoranRequest>(
      "uninstall_tessoran_remote", "failed to uninstall remote Tessoran: ",
      [](const App& app, UninstallRemoteTessoranRequest request) {
        return install::uninstall_remote_runtime(app, std::move(request));
      }));
  rows.push_back(async_command<kAppRequest, UpgradeTessoranRuntimeRequest>(
      "upgrade_tessoran_runtime", "failed to run Tessoran upgrade: ",
      [](const App& app, UpgradeTessoranRuntimeRequest request) {
        return install::upgrade_runtime(app, std::move(request));
      }));
  return rows;
}

}  // namespace studio::commands
