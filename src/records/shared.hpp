#pragma once

// Records that several command groups share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace studio::records {

// How to reach a remote instance over SSH. The reader keeps an absent port as no value; the SSH
// layer applies port 22 when it connects.
struct RemoteTessoranConnectionRequest {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string username;
  std::optional<std::string> auth_method;
  std::optional<std::string> password;
  std::optional<std::string> ssh_private_key;

  static constexpr std::string_view record_name = "RemoteTessoranConnectionRequest";
  static constexpr auto fields();

  // "ssh" (trimmed, any case) selects the private key; anything else, or nothing, the password.
  bool uses_private_key() const;
  std::uint16_t port_or_default() const { return port.value_or(22); }
  // The connection part of a record that carries the six connection fields at its top level.
  const RemoteTessoranConnectionRequest& connection() const { return *this; }
};

// The six connection fields, for the remote-only requests that carry them at their own top level.
// Those records derive from RemoteTessoranConnectionRequest and start their field list with these.
constexpr auto connection_fields() {
  using R = RemoteTessoranConnectionRequest;
  return std::tuple{field("host", &R::host),
                    field("port", &R::port),
                    field("username", &R::username),
                    field("authMethod", &R::auth_method),
                    secret(field("password", &R::password)),
                    secret(field("sshPrivateKey", &R::ssh_private_key))};
}

constexpr auto RemoteTessoranConnectionRequest::fields() {
  return connection_fields();
}

// A request that is exactly the six connection fields.
template <class Name>
struct ConnectionOnlyRequest : RemoteTessoranConnectionRequest {
  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() { return connection_fields(); }
};

// A request whose only field is the optional `remote`.
template <class Name>
struct RemoteOnlyRequest {
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() { return std::tuple{field("remote", &RemoteOnlyRequest::remote)}; }
};

#define STUDIO_RECORD_NAME(Tag, Text)               \
  struct Tag {                                      \
    static constexpr std::string_view value = Text; \
  }

namespace names {
STUDIO_RECORD_NAME(LoadRemoteTessoranAgents, "LoadRemoteTessoranAgentsRequest");
STUDIO_RECORD_NAME(LoadRemoteRoleProfile, "LoadRemoteRoleProfileRequest");
STUDIO_RECORD_NAME(LoadRemoteTessoranSystemHealth, "LoadRemoteTessoranSystemHealthRequest");
STUDIO_RECORD_NAME(LoadRemoteTessoranDashboardOverview,
                   "LoadRemoteTessoranDashboardOverviewRequest");
STUDIO_RECORD_NAME(LoadMossketTokenStatus, "LoadMossketTokenStatusRequest");
STUDIO_RECORD_NAME(RepairTessoranSecurity, "RepairTessoranSecurityRequest");
STUDIO_RECORD_NAME(LoadRuntimeModelsCatalog, "LoadRuntimeModelsCatalogRequest");
}  // namespace names

using LoadRemoteTessoranAgentsRequest = ConnectionOnlyRequest<names::LoadRemoteTessoranAgents>;
using LoadRemoteRoleProfileRequest = ConnectionOnlyRequest<names::LoadRemoteRoleProfile>;
using LoadRemoteTessoranSystemHealthRequest =
    ConnectionOnlyRequest<names::LoadRemoteTessoranSystemHealth>;
using LoadRemoteTessoranDashboardOverviewRequest =
    ConnectionOnlyRequest<names::LoadRemoteTessoranDashboardOverview>;

using LoadMossketTokenStatusRequest = RemoteOnlyRequest<names::LoadMossketTokenStatus>;
using RepairTessoranSecurityRequest = RemoteOnlyRequest<names::RepairTessoranSecurity>;
using LoadRuntimeModelsCatalogRequest = RemoteOnlyRequest<names::LoadRuntimeModelsCatalog>;

// One named text setting: an element of the channel save's and the tools save's settings.
struct SaveChannelSetting {
  std::string key;
  std::string value;

  static constexpr std::string_view record_name = "SaveChannelSetting";
  static constexpr auto fields() {
    return std::tuple{field("key", &SaveChannelSetting::key),
                      field("value", &SaveChannelSetting::value)};
  }
};

// A provider id with its settings as key and text pairs. The tools save and the channel save take
// this same shape under their own record names.
template <class Name>
struct ProviderSettingsRequest {
  std::string provider_id;
  std::vector<SaveChannelSetting> settings;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() {
    using R = ProviderSettingsRequest;
    return std::tuple{field("providerId", &R::provider_id), field("settings", &R::settings),
                      field("remote", &R::remote)};
  }
};

// The answer of commands that run an outside script or CLI to its end.
struct CommandOutputResponse {
  bool success = false;
  std::string message;
  std::optional<std::string> output;

  static constexpr std::string_view record_name = "CommandOutputResponse";
  static constexpr auto fields() {
    return std::tuple{field("success", &CommandOutputResponse::success),
                      field("message", &CommandOutputResponse::message),
                      field("output", &CommandOutputResponse::output)};
  }
};

// The answer of the saves that write the runtime's configuration file.
struct SaveProviderConfigResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string provider_id;

  static constexpr std::string_view record_name = "SaveProviderConfigResponse";
  static constexpr auto fields() {
    return std::tuple{field("configPath", &SaveProviderConfigResponse::config_path),
                      field("backupPath", &SaveProviderConfigResponse::backup_path),
                      field("providerId", &SaveProviderConfigResponse::provider_id)};
  }
};

// One output line of a channel plugin's install script, or of its runner ("system"): the payload
// of the "channel-plugin:log" event, sent by the channel plugin install wherever it is asked for.
inline constexpr std::string_view kChannelPluginLogEvent = "channel-plugin:log";

struct ChannelPluginLogPayload {
  std::string script_id;
  std::string target_os;
  // "system", "stdout", "stderr" or "reader".
  std::string stream;
  std::string line;

  static constexpr std::string_view record_name = "ChannelPluginLogPayload";
  static constexpr auto fields() {
    using R = ChannelPluginLogPayload;
    return std::tuple{field("scriptId", &R::script_id), field("targetOs", &R::target_os),
                      field("stream", &R::stream), field("line", &R::line)};
  }
};

}  // namespace studio::records
