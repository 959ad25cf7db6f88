// Runtime configuration commands: providers, models, tools, setup snapshots, the models catalog.

#include "commands/command_table.hpp"
#include "config/config_records.hpp"
#include "config/models_catalog.hpp"
#include "records/shared.hpp"

namespace studio::commands {

// The provider status and the three saves are synchronous and take the App; the snapshots and the
// catalog run asynchronously, with message texts about joining a task.
std::vector<CommandRow> config_commands() {
  using namespace records;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest, LoadLocalProviderStatusRequest>(
      "load_tessoran_local_provider_status", pending<LocalProviderStatusResponse>));
  rows.push_back(sync_command<kAppRequest, SaveModelsConfigRequest>(
      "save_tessoran_models_config", pending<SaveModelsConfigResponse>));
  rows.push_back(sync_command<kAppRequest, SavePrimaryModelRequest>(
      "save_tessoran_primary_model", pending<SavePrimaryModelResponse>));
  // Tools config saves answer with SaveProviderConfigResponse, shared with
  // save_tessoran_channel_config.
  rows.push_back(sync_command<kAppRequest, SaveToolsConfigRequest>(
      "save_tessoran_tools_config", pending<SaveProviderConfigResponse>));
  rows.push_back(async_command<kAppRequest, LoadLocalSetupSnapshotRequest>(
      "load_tessoran_local_setup_snapshot",
      "failed to join local setup snapshot task: ", pending<SetupSnapshotResponse>));
  // The remote snapshot takes only a request, while the local one also takes the App.
  rows.push_back(async_command<kRequest, LoadRemoteSetupSnapshotRequest>(
      "load_tessoran_remote_setup_snapshot",
      "failed to join remote setup snapshot task: ", pending<SetupSnapshotResponse>));
  // The catalog's request may be left out, and config::load_runtime_models_catalog is passed
  // directly.
  rows.push_back(async_command<kOptionalRequest, LoadRuntimeModelsCatalogRequest>(
      "load_tessoran_runtime_models_catalog",
      "failed to join runtime models catalog task: ", config::load_runtime_models_catalog));
  return rows;
}

}  // namespace studio::commands
