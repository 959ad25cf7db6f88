#pragma once

// Records of the commands that save and report the runtime's model, primary-model and tool
// configuration. The request readers check kinds and ranges only; provider-id rules, blank checks
// and empty model lists are the configuration work's to refuse.
//
// The maps the answers hold are written in ascending byte order of their keys; callers may not
// rely on any particular order.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

// ---------------------------------------------------------------------------------------------
// Requests

// One model of the provider being saved.
struct SaveModelsConfigModel {
  std::string id;
  std::string name;

  static constexpr std::string_view record_name = "SaveModelsConfigModel";
  static constexpr auto fields() {
    return std::tuple{field("id", &SaveModelsConfigModel::id),
                      field("name", &SaveModelsConfigModel::name)};
  }
};

struct SaveModelsConfigRequest {
  std::string provider_id;
  // Display name only; the save does not use it.
  std::string provider_label;
  std::string auth_mode;
  std::optional<std::string> env_var;
  std::optional<std::string> credential;
  std::optional<std::string> base_url;
  std::optional<std::string> api_adapter;
  bool write_provider_config = false;
  // Extra members of the provider's entry, each value kept exactly as sent (kind, nesting).
  std::optional<std::map<std::string, nlohmann::json>> provider_config_extras;
  std::vector<SaveModelsConfigModel> models;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "SaveModelsConfigRequest";
  static constexpr auto fields() {
    using R = SaveModelsConfigRequest;
    return std::tuple{field("providerId", &R::provider_id),
                      field("providerLabel", &R::provider_label),
                      field("authMode", &R::auth_mode),
                      field("envVar", &R::env_var),
                      secret(field("credential", &R::credential)),
                      field("baseUrl", &R::base_url),
                      field("apiAdapter", &R::api_adapter),
                      field("writeProviderConfig", &R::write_provider_config),
                      field("providerConfigExtras", &R::provider_config_extras),
                      field("models", &R::models),
                      field("remote", &R::remote)};
  }
};

struct SavePrimaryModelRequest {
  // Provider id, "/", model id.
  std::string primary_model_ref;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "SavePrimaryModelRequest";
  static constexpr auto fields() {
    return std::tuple{field("primaryModelRef", &SavePrimaryModelRequest::primary_model_ref),
                      field("remote", &SavePrimaryModelRequest::remote)};
  }
};

// The three id lists of the local status and snapshot reports.
template <class Name>
struct ProviderIdListsRequest {
  std::vector<std::string> model_provider_ids;
  std::vector<std::string> channel_provider_ids;
  std::vector<std::string> tool_provider_ids;

  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() {
    using R = ProviderIdListsRequest;
    return std::tuple{field("modelProviderIds", &R::model_provider_ids),
                      field("channelProviderIds", &R::channel_provider_ids),
                      field("toolProviderIds", &R::tool_provider_ids)};
  }
};

namespace names {
STUDIO_RECORD_NAME(SaveToolsConfig, "SaveToolsConfigRequest");
STUDIO_RECORD_NAME(LoadLocalSetupSnapshot, "LoadLocalSetupSnapshotRequest");
STUDIO_RECORD_NAME(LoadLocalProviderStatus, "LoadLocalProviderStatusRequest");
}  // namespace names

using SaveToolsConfigRequest = ProviderSettingsRequest<names::SaveToolsConfig>;
using LoadLocalSetupSnapshotRequest = ProviderIdListsRequest<names::LoadLocalSetupSnapshot>;
using LoadLocalProviderStatusRequest = ProviderIdListsRequest<names::LoadLocalProviderStatus>;

// The six connection fields at top level, then the three id lists.
struct LoadRemoteSetupSnapshotRequest : RemoteTessoranConnectionRequest {
  std::vector<std::string> model_provider_ids;
  std::vector<std::string> channel_provider_ids;
  std::vector<std::string> tool_provider_ids;

  static constexpr std::string_view record_name = "LoadRemoteSetupSnapshotRequest";
  static constexpr auto fields() {
    using R = LoadRemoteSetupSnapshotRequest;
    return std::tuple_cat(connection_fields(),
                          std::tuple{field("modelProviderIds", &R::model_provider_ids),
                                     field("channelProviderIds", &R::channel_provider_ids),
                                     field("toolProviderIds", &R::tool_provider_ids)});
  }
};

// LoadRuntimeModelsCatalogRequest is the remote-only request of shared.hpp.

// ---------------------------------------------------------------------------------------------
// Responses

struct SaveModelsConfigResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string primary_model;
  std::string provider_id;

  static constexpr std::string_view record_name = "SaveModelsConfigResponse";
  static constexpr auto fields() {
    using R = SaveModelsConfigResponse;
    return std::tuple{field("configPath", &R::config_path), field("backupPath", &R::backup_path),
                      field("primaryModel", &R::primary_model),
                      field("providerId", &R::provider_id)};
  }
};

struct SavePrimaryModelResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string primary_model;

  static constexpr std::string_view record_name = "SavePrimaryModelResponse";
  static constexpr auto fields() {
    using R = SavePrimaryModelResponse;
    return std::tuple{field("configPath", &R::config_path), field("backupPath", &R::backup_path),
                      field("primaryModel", &R::primary_model)};
  }
};

// Each status map is keyed by a requested id; its value is "success", "pending" or "error".
struct LocalProviderStatusResponse {
  std::string config_path;
  bool config_exists = false;
  std::map<std::string, std::string> model_provider_status;
  std::map<std::string, std::string> channel_provider_status;
  std::map<std::string, std::string> tool_provider_status;

  static constexpr std::string_view record_name = "LocalProviderStatusResponse";
  static constexpr auto fields() {
    using R = LocalProviderStatusResponse;
    return std::tuple{field("configPath", &R::config_path),
                      field("configExists", &R::config_exists),
                      field("modelProviderStatus", &R::model_provider_status),
                      field("channelProviderStatus", &R::channel_provider_status),
                      field("toolProviderStatus", &R::tool_provider_status)};
  }
};

// Without a configuration file every field after `configExists` is null, empty or an empty map.
struct SetupSnapshotResponse {
  using TextMap = std::map<std::string, std::string>;

  std::string config_path;
  bool config_exists = false;
  std::optional<std::string> primary_model_ref;
  std::optional<std::string> model_provider_id;
  std::vector<std::string> model_selected_ids;
  TextMap model_auth_mode_by_provider;
  TextMap model_base_url_by_provider;
  std::map<std::string, bool> model_has_credential_by_provider;
  std::map<std::string, std::vector<std::string>> model_ids_by_provider;
  std::optional<std::string> channel_provider_id;
  // Settings flattened to dotted keys with text values.
  std::map<std::string, TextMap> channel_settings_by_provider;
  std::optional<std::string> tool_provider_id;
  std::map<std::string, TextMap> tool_settings_by_provider;

  static constexpr std::string_view record_name = "SetupSnapshotResponse";
  static constexpr auto fields() {
    using R = SetupSnapshotResponse;
    return std::tuple{field("configPath", &R::config_path),
                      field("configExists", &R::config_exists),
                      field("primaryModelRef", &R::primary_model_ref),
                      field("modelProviderId", &R::model_provider_id),
                      field("modelSelectedIds", &R::model_selected_ids),
                      field("modelAuthModeByProvider", &R::model_auth_mode_by_provider),
                      field("modelBaseUrlByProvider", &R::model_base_url_by_provider),
                      field("modelHasCredentialByProvider", &R::model_has_credential_by_provider),
                      field("modelIdsByProvider", &R::model_ids_by_provider),
                      field("channelProviderId", &R::channel_provider_id),
                      field("channelSettingsByProvider", &R::channel_settings_by_provider),
                      field("toolProviderId", &R::tool_provider_id),
                      field("toolSettingsByProvider", &R::tool_settings_by_provider)};
  }
};

struct CatalogModelItem {
  std::string id;
  // The id when the runtime gives no name.
  std::string name;

  static constexpr std::string_view record_name = "CatalogModelItem";
  static constexpr auto fields() {
    return std::tuple{field("id", &CatalogModelItem::id), field("name", &CatalogModelItem::name)};
  }
};

struct CatalogProviderGroup {
  std::string provider_id;
  std::vector<CatalogModelItem> models;

  static constexpr std::string_view record_name = "CatalogProviderGroup";
  static constexpr auto fields() {
    return std::tuple{field("providerId", &CatalogProviderGroup::provider_id),
                      field("models", &CatalogProviderGroup::models)};
  }
};

// The groups come in ascending byte order of their provider ids; the catalog work sorts them.
struct RuntimeModelsCatalogResponse {
  std::vector<CatalogProviderGroup> providers;

  static constexpr std::string_view record_name = "RuntimeModelsCatalogResponse";
  static constexpr auto fields() {
    return std::tuple{field("providers", &RuntimeModelsCatalogResponse::providers)};
  }
};

}  // namespace studio::records
