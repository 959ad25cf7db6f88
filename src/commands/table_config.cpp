// Runtime configuration commands: providers, models, tools, setup snapshots, the models catalog.

#include "commands/command_table.hpp"
#include "config/config_records.hpp"
#include "config/model_provider_save.hpp"
#include "config/models_catalog.hpp"
#include "config/primary_model_save.hpp"
#include "config/provider_status.hpp"
#include "config/setup_snapshot.hpp"
#include "config/web_tools_save.hpp"
#include "records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> config_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest, LoadLocalProviderStatusRequest>(
      "load_tessoran_local_provider_status",
      [](const App&, LoadLocalProviderStatusRequest request) {
        return config::load_local_provider_status(request);
      }));
  rows.push_back(sync_command<kAppRequest, SaveModelsConfigRequest>(
      "save_tessoran_models_config", [](const App&, SaveModelsConfigRequest request) {
        return config::save_models_config(request);
      }));
  rows.push_back(sync_command<kAppRequest, SavePrimaryModelRequest>(
      "save_tessoran_primary_model", [](const App&, SavePrimaryModelRequest request) {
        return config::save_primary_model(request);
      }));
  rows.push_back(sync_command<kAppRequest, SaveToolsConfigRequest>(
      "save_tessoran_tools_config", [](const App&, SaveToolsConfigRequest request) {
        return config::save_tools_config(request);
      }));
  rows.push_back(async_command<kAppRequest, LoadLocalSetupSnapshotRequest>(
      "load_tessoran_local_setup_snapshot", "failed to join local setup snapshot task: ",
      [](const App&, LoadLocalSetupSnapshotRequest request) {
        return config::load_local_setup_snapshot(request);
      }));
  rows.push_back(async_command<kRequest, LoadRemoteSetupSnapshotRequest>(
      "load_tessoran_remote_setup_snapshot",
      "failed to join remote setup snapshot task: ", [](LoadRemoteSetupSnapshotRequest request) {
        return config::load_remote_setup_snapshot(request);
      }));
  rows.push_back(async_command<kOptionalRequest, LoadRuntimeModelsCatalogRequest>(
      "load_tessoran_runtime_models_catalog",
      "failed to join runtime models catalog task: ", config::load_runtime_models_catalog));
  return rows;
}

}  // namespace studio::commands
