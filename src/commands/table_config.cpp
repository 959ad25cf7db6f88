// Runtime configuration commands: providers, models, tools, setup snapshots, the models catalog.

#include "commands/command_table.hpp"
#include "commands/records/shared.hpp"

namespace studio::commands {

std::vector<CommandRow> config_commands() {
  using records::LoadRuntimeModelsCatalogRequest;
  using records::SaveProviderConfigResponse;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command<kAppRequest>("load_tessoran_local_provider_status", pending<>));
  rows.push_back(sync_command<kAppRequest>("save_tessoran_models_config", pending<>));
  rows.push_back(sync_command<kAppRequest>("save_tessoran_primary_model", pending<>));
  rows.push_back(
      sync_command<kAppRequest>("save_tessoran_tools_config", pending<SaveProviderConfigResponse>));
  rows.push_back(
      async_command<kAppRequest>("load_tessoran_local_setup_snapshot",
                                 "failed to join local setup snapshot task: ", pending<>));
  rows.push_back(async_command<kRequest>("load_tessoran_remote_setup_snapshot",
                                         "failed to join remote setup snapshot task: ", pending<>));
  rows.push_back(async_command<kOptionalRequest, LoadRuntimeModelsCatalogRequest>(
      "load_tessoran_runtime_models_catalog",
      "failed to join runtime models catalog task: ", pending<>));
  return rows;
}

}  // namespace studio::commands
