// Installation and runtime lifecycle commands.

#include "commands/command_table.hpp"
#include "commands/prepare_announcement.hpp"
#include "commands/records/shared.hpp"
#include "common/diagnostic_line.hpp"

namespace studio::commands {

namespace {

// Until the request record exists the request is a plain JSON object: an absent or non-boolean
// ensureGateway keeps the gateway on, and only a non-null remote counts as remote.
void announce_prepare_runtime(const AnyValue& request) {
  bool ensure_gateway = true;
  bool remote = false;
  if (request.is_object()) {
    if (auto it = request.find("ensureGateway"); it != request.end() && it->is_boolean()) {
      ensure_gateway = it->get<bool>();
    }
    if (auto it = request.find("remote"); it != request.end() && !it->is_null()) {
      remote = true;
    }
  }
  write_diagnostic_line(prepare_runtime_invoke_line(ensure_gateway, remote));
}

}  // namespace

std::vector<CommandRow> install_commands() {
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest>("start_install", pending<>));
  rows.push_back(sync_command<kAppRequest>("start_remote_install", pending<>));
  rows.push_back(async_command<kRequest>("execute_instance_command",
                                         "failed to execute instance command: ", pending<>));
  rows.push_back(thread_command<kAppRequest>(
      "prepare_tessoran_provider", "prepare-tessoran-provider",
      "failed to spawn prepare_tessoran_provider thread: ",
      "prepare_tessoran_provider thread disconnected", pending<>, no_announcement));
  rows.push_back(thread_command<kOptionalRequest>(
      "prepare_tessoran_runtime", "prepare-tessoran-runtime",
      "failed to spawn prepare_tessoran_runtime thread: ",
      "prepare_tessoran_runtime thread disconnected", pending<>, announce_prepare_runtime));
  rows.push_back(async_command<kApp>(
      "uninstall_tessoran_local",
      "failed to uninstall local Tessoran: ", pending<records::CommandOutputResponse>));
  rows.push_back(async_command<kAppRequest>(
      "uninstall_tessoran_remote",
      "failed to uninstall remote Tessoran: ", pending<records::CommandOutputResponse>));
  rows.push_back(async_command<kAppRequest>("upgrade_tessoran_runtime",
                                            "failed to run Tessoran upgrade: ", pending<>));
  return rows;
}

}  // namespace studio::commands
