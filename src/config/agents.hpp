#pragma once

// The runtime's agents of one instance, created, deleted and listed through its CLI's `agents`
// commands, on this machine or on a remote host. Folder texts go to the CLI as the user wrote them:
// expanding "~" in them is the CLI's business.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/agent_records.hpp"
#include "records/shared.hpp"

namespace studio::config {

// The id trimmed of white space. Fails with "agent id is required" when nothing is left, "agent id
// may only contain letters, numbers, '-' and '_'" for any other character (ASCII letters and
// digits only), and "agent id must not begin with '-'": the id is a positional argument of the
// CLI, which would read it as an option.
Result<std::string> validate_agent_id(std::string_view id);

// The CLI arguments of a create, after every check of the request: the id rule, then
// "workspace is required", "agentDir is required" (both blank after trimming), then
// "invalid binding '<binding>': whitespace is not allowed" for the first trimmed binding that still
// holds white space. Blank bindings and a blank model are left out; the rest go trimmed.
Result<std::vector<std::string>> create_agent_arguments(
    const records::CreateTessoranAgentRequest& request);

// The CLI arguments of a delete of the checked id.
std::vector<std::string> delete_agent_arguments(const std::string& agent_id);

// The create's answer from the CLI's JSON: an object with non-blank "agentId", "workspace" and
// "agentDir" strings (else "invalid create agent response payload" or "create agent response
// missing <member>"); the name falls back to the id, `bindingsAdded` is "bindings"."added" when
// that is an array. Every text trimmed.
Result<records::CreateTessoranAgentResponse> create_agent_response_from_json(
    const nlohmann::json& value);

// The delete's answer from the CLI's output of a run that exited 0: its JSON members "agentId",
// "deleted" and "message" where usable, otherwise the id, true and "Agent deleted successfully."
// (also when the output holds no JSON at all).
records::DeleteTessoranAgentResponse delete_agent_response_from_output(std::string_view output,
                                                                       const std::string& agent_id);

// One entry of the CLI's agent list; nothing when it is not an object or has no usable id.
std::optional<records::AgentListItem> agent_list_item_from_json(const nlohmann::json& entry);

// The entries of a top-level array, or of the array under "agents"; any other value is an empty
// list. Unusable entries are left out, the others keep their order.
std::vector<records::AgentListItem> parse_agents_list(const nlohmann::json& value);

// Creates the agent on the request's instance. Nothing runs when a check fails; a remote host's
// configuration is normalised first.
Result<records::CreateTessoranAgentResponse> create_agent_via_cli(
    records::CreateTessoranAgentRequest request);

// Deletes the agent on the request's instance (a remote configuration normalised first). Only a
// run that exited 0 can count as done; any other exit is the runner's error text.
Result<records::DeleteTessoranAgentResponse> delete_agent_via_cli(
    records::DeleteTessoranAgentRequest request);

// The agents of this machine's runtime.
Result<records::AgentsListResponse> list_local_agents();

// The agents of the runtime on the host `connection` reaches, through the fixed command text
// "tessoran agents list --json" on a 40-second session. A non-zero exit fails with "failed to run
// remote tessoran agents list (exit code: N)[. <standard error>]".
Result<records::AgentsListResponse> list_remote_agents(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::config
