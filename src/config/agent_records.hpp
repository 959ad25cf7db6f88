#pragma once

// Records of the agent and role-profile commands. The two remote-only requests of this group
// (LoadRemoteTessoranAgentsRequest, LoadRemoteRoleProfileRequest) are the six-connection-field
// shapes of shared.hpp. No field here takes a reader default.

#include <cstdint>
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

struct CreateTessoranAgentRequest {
  std::string agent_id;
  std::string workspace;
  std::string agent_dir;
  // Provider id, "/", model id; passed on only when not blank.
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> bindings;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "CreateTessoranAgentRequest";
  static constexpr auto fields() {
    using R = CreateTessoranAgentRequest;
    return std::tuple{field("agentId", &R::agent_id),   field("workspace", &R::workspace),
                      field("agentDir", &R::agent_dir), field("model", &R::model),
                      field("bindings", &R::bindings),  field("remote", &R::remote)};
  }
};

struct DeleteTessoranAgentRequest {
  std::string agent_id;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "DeleteTessoranAgentRequest";
  static constexpr auto fields() {
    return std::tuple{field("agentId", &DeleteTessoranAgentRequest::agent_id),
                      field("remote", &DeleteTessoranAgentRequest::remote)};
  }
};

// ---------------------------------------------------------------------------------------------
// Responses

// What the runtime reports about the agent it created.
struct CreateTessoranAgentResponse {
  std::string agent_id;
  std::string name;
  std::string workspace;
  std::string agent_dir;
  std::vector<std::string> bindings_added;

  static constexpr std::string_view record_name = "CreateTessoranAgentResponse";
  static constexpr auto fields() {
    using R = CreateTessoranAgentResponse;
    return std::tuple{field("agentId", &R::agent_id), field("name", &R::name),
                      field("workspace", &R::workspace), field("agentDir", &R::agent_dir),
                      field("bindingsAdded", &R::bindings_added)};
  }
};

struct DeleteTessoranAgentResponse {
  std::string agent_id;
  bool deleted = false;
  std::string message;

  static constexpr std::string_view record_name = "DeleteTessoranAgentResponse";
  static constexpr auto fields() {
    using R = DeleteTessoranAgentResponse;
    return std::tuple{field("agentId", &R::agent_id), field("deleted", &R::deleted),
                      field("message", &R::message)};
  }
};

// One agent of an instance.
struct AgentListItem {
  std::string id;
  std::string workspace;
  std::string agent_dir;
  std::optional<std::string> model;
  // The parts of `model` around its first "/".
  std::optional<std::string> model_provider;
  std::optional<std::string> model_name;
  std::uint64_t bindings_count = 0;
  bool is_default = false;
  std::vector<std::string> routes;

  static constexpr std::string_view record_name = "AgentListItem";
  static constexpr auto fields() {
    using R = AgentListItem;
    return std::tuple{field("id", &R::id),
                      field("workspace", &R::workspace),
                      field("agentDir", &R::agent_dir),
                      field("model", &R::model),
                      field("modelProvider", &R::model_provider),
                      field("modelName", &R::model_name),
                      field("bindingsCount", &R::bindings_count),
                      field("isDefault", &R::is_default),
                      field("routes", &R::routes)};
  }
};

// The answer of both agent-list commands.
struct AgentsListResponse {
  std::vector<AgentListItem> agents;

  static constexpr std::string_view record_name = "AgentsListResponse";
  static constexpr auto fields() {
    return std::tuple{field("agents", &AgentsListResponse::agents)};
  }
};

// The role of the workspace's agent as its persona files describe it; the answer of both
// role-profile commands.
struct RoleProfileResponse {
  std::string source_path;
  // True when any of the four texts below has a value.
  bool found = false;
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> responsibilities;
  std::optional<std::string> traits;

  static constexpr std::string_view record_name = "RoleProfileResponse";
  static constexpr auto fields() {
    using R = RoleProfileResponse;
    return std::tuple{field("sourcePath", &R::source_path),
                      field("found", &R::found),
                      field("name", &R::name),
                      field("title", &R::title),
                      field("responsibilities", &R::responsibilities),
                      field("traits", &R::traits)};
  }
};

}  // namespace studio::records
