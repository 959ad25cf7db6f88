/*
 * Builds and checks the CLI arguments of the agents commands, runs them, and reads the CLI's JSON
 * back into records. Create and delete follow one order: check the request, pick the instance and
 * normalise a remote one, run the CLI, then read its output. The first failing step's error is
 * passed on unchanged. The JSON helpers treat missing or mistyped members as nullptr, nothing or
 * empty text instead of failing.
 */
#include "config/agents.hpp"

#include <fmt/format.h>

#include <utility>

#include "common/text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/remote_runtime.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::config {

namespace {

using nlohmann::json;
using records::AgentListItem;

// ASCII only: every byte of a multi-byte UTF-8 character is 0x80 or above, so any non-ASCII letter
// is rejected.
bool is_agent_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The member `key` of an object, or nullptr.
const json* member(const json& object, const char* key) {
  // Null, arrays and other non-objects answer nullptr, so lookups can be chained without checking
  // the type first.
  if (!object.is_object()) {
    return nullptr;
  }
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The trimmed text of a string member that is not blank after trimming.
std::optional<std::string> non_blank_text(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// The member `key`, or `fallback` when the entry has no member `key` at all; its trimmed text when
// it is a string, else "".
std::string folder_text(const json& entry, const char* key, const char* fallback) {
  const json* value = member(entry, key);
  // The fallback is consulted only when `key` is absent. A present `key` that is not a string
  // gives "" even when the fallback holds text.
  if (value == nullptr) {
    value = member(entry, fallback);
  }
  if (value == nullptr || !value->is_string()) {
    return {};
  }
  return std::string(trim_white_space(value->get_ref<const std::string&>()));
}

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

std::uint64_t bindings_count(const json& entry) {
  const json* bindings = member(entry, "bindings");
  if (bindings == nullptr) {
    return 0;
  }
  // Unsigned is tested first because an unsigned nlohmann number also counts as an integer. A
  // negative count becomes 0, an array counts its elements, and any other type counts as none.
  if (bindings->is_number_unsigned()) {
    return bindings->get<std::uint64_t>();
  }
  if (bindings->is_number_integer()) {
    auto count = bindings->get<std::int64_t>();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
  }
  if (bindings->is_array()) {
    return bindings->size();
  }
  return 0;
}

// Removes the onboarding leftovers of a remote configuration before the CLI changes its agents.
Result<void> prepare_instance(const runtime::Instance& instance) {
  // A local instance needs no preparation; only the remote branch can fail, with whatever
  // normalize_remote_config reports.
  return instance.choose([]() -> Result<void> { return {}; },
                         [](const runtime::Instance::Connection& connection) {
                           return runtime::normalize_remote_config(connection);
                         });
}

}  // namespace

Result<std::string> validate_agent_id(std::string_view id) {
  std::string_view trimmed = trim_white_space(id);
  if (trimmed.empty()) {
    return fail("agent id is required");
  }
  // Characters are checked before the leading dash, so "-a b" reports the character rule, while "
  // -x " trims to "-x" and reports the dash rule.
  for (char c : trimmed) {
    if (!is_agent_id_byte(c)) {
      return fail("agent id may only contain letters, numbers, '-' and '_'");
    }
  }
  if (trimmed.front() == '-') {
    return fail("agent id must not begin with '-'");
  }
  return std::string(trimmed);
}

Result<std::vector<std::string>> create_agent_arguments(
    const records::CreateTessoranAgentRequest& request) {
  auto id = validate_agent_id(request.agent_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  std::string_view workspace = trim_white_space(request.workspace);
  if (workspace.empty()) {
    return fail("workspace is required");
  }
  std::string_view agent_dir = trim_white_space(request.agent_dir);
  if (agent_dir.empty()) {
    return fail("agentDir is required");
  }
  // A static empty list lets the loop run over nothing when the request has no bindings, without
  // copying.
  static const std::vector<std::string> kNoBindings;
  std::vector<std::string_view> bindings;
  // Every binding is checked before any argument is built, so one bad binding fails the whole
  // request. For example, {" a ", "", "b c"} skips "", keeps "a" and then fails on "b c".
  for (const auto& binding : request.bindings ? *request.bindings : kNoBindings) {
    std::string_view trimmed = trim_white_space(binding);
    if (trimmed.empty()) {
      continue;
    }
    if (contains_white_space(trimmed)) {
      return fail(fmt::format("invalid binding '{}': whitespace is not allowed", trimmed));
    }
    bindings.push_back(trimmed);
  }
  // The id goes third, as the positional argument after "agents add". The optional --model pair
  // and then the --bind pairs are appended after the fixed flags.
  std::vector<std::string> args{"agents",
                                "add",
                                std::move(*id),
                                "--workspace",
                                std::string(workspace),
                                "--agent-dir",
                                std::string(agent_dir),
                                "--non-interactive",
                                "--json"};
  if (request.model) {
    // A model of " openai/gpt " goes on as "openai/gpt"; one that trims to nothing adds no --model
    // at all.
    if (std::string_view model = trim_white_space(*request.model); !model.empty()) {
      args.insert(args.end(), {"--model", std::string(model)});
    }
  }
  for (std::string_view binding : bindings) {
    // Each binding becomes its own --bind pair, in request order.
    args.insert(args.end(), {"--bind", std::string(binding)});
  }
  return args;
}

std::vector<std::string> delete_agent_arguments(const std::string& agent_id) {
  return {"agents", "delete", agent_id, "--force", "--json"};
}

Result<records::CreateTessoranAgentResponse> create_agent_response_from_json(const json& value) {
  if (!value.is_object()) {
    return fail("invalid create agent response payload");
  }
  auto agent_id = non_blank_text(value, "agentId");
  if (!agent_id) {
    return fail("create agent response missing agentId");
  }
  auto name = non_blank_text(value, "name");
  auto workspace = non_blank_text(value, "workspace");
  if (!workspace) {
    return fail("create agent response missing workspace");
  }
  auto agent_dir = non_blank_text(value, "agentDir");
  if (!agent_dir) {
    return fail("create agent response missing agentDir");
  }
  std::vector<std::string> added;
  if (const json* bindings = member(value, "bindings")) {
    // A "bindings" member that is not an object, or that has no array "added", leaves the list
    // empty rather than failing.
    if (const json* list = member(*bindings, "added"); list != nullptr && list->is_array()) {
      added = collect_json_strings(*list);
    }
  }
  records::CreateTessoranAgentResponse response;
  // The name fallback is read before agent_id is moved out; swapping these two lines would copy a
  // moved-from string as the name.
  response.name = name.value_or(*agent_id);
  response.agent_id = std::move(*agent_id);
  response.workspace = std::move(*workspace);
  response.agent_dir = std::move(*agent_dir);
  response.bindings_added = std::move(added);
  return response;
}

records::DeleteTessoranAgentResponse delete_agent_response_from_output(
    std::string_view output, const std::string& agent_id) {
  // Starts from the success defaults, so output with no JSON still reports the given id and
  // deleted = true. Each member below replaces its default only when present and usable.
  records::DeleteTessoranAgentResponse response{agent_id, true, "Agent deleted successfully."};
  auto value = runtime::parse_cli_json_output(output);
  if (!value) {
    return response;
  }
  if (auto id = non_blank_text(*value, "agentId")) {
    response.agent_id = std::move(*id);
  }
  if (const json* deleted = member(*value, "deleted");
      deleted != nullptr && deleted->is_boolean()) {
    response.deleted = deleted->get<bool>();
  }
  if (auto message = non_blank_text(*value, "message")) {
    response.message = std::move(*message);
  }
  return response;
}

std::optional<AgentListItem> agent_list_item_from_json(const json& entry) {
  if (!entry.is_object()) {
    return std::nullopt;
  }
  // A present "id" decides, even when it is unusable; "name" only stands in for a missing one.
  auto id = non_blank_text(entry, member(entry, "id") != nullptr ? "id" : "name");
  if (!id) {
    return std::nullopt;
  }
  AgentListItem item;
  item.id = std::move(*id);
  item.workspace = folder_text(entry, "workspace", "workspaceDir");
  item.agent_dir = folder_text(entry, "agentDir", "dir");
  if (const json* model = member(entry, "model"); model != nullptr && model->is_string()) {
    std::string_view text = trim_white_space(model->get_ref<const std::string&>());
    // model is kept even when it trims to "", so a blank string gives an empty model with no
    // provider and no name.
    item.model = std::string(text);
    if (!text.empty()) {
      auto slash = text.find('/');
      // "openai / gpt-4" splits into provider "openai" and name "gpt-4"; "/gpt" gives no provider
      // and name "gpt"; "gpt" with no slash is a name only.
      if (slash == std::string_view::npos) {
        item.model_name = std::string(text);
      } else {
        item.model_provider = non_empty(trim_white_space(text.substr(0, slash)));
        item.model_name = non_empty(trim_white_space(text.substr(slash + 1)));
      }
    }
  }
  // Explicit modelProvider and modelName members win over what was split from model.
  if (auto provider = non_blank_text(entry, "modelProvider")) {
    item.model_provider = std::move(provider);
  }
  if (auto name = non_blank_text(entry, "modelName")) {
    item.model_name = std::move(name);
  }
  item.bindings_count = bindings_count(entry);
  const json* is_default = member(entry, "isDefault");
  // Without a boolean isDefault, the agent whose id is exactly "main" counts as the default.
  item.is_default = is_default != nullptr && is_default->is_boolean() ? is_default->get<bool>()
                                                                      : item.id == "main";
  if (const json* routes = member(entry, "routes"); routes != nullptr && routes->is_array()) {
    item.routes = collect_json_strings(*routes);
  }
  return item;
}

std::vector<AgentListItem> parse_agents_list(const json& value) {
  // A top-level array is the list itself; anything else goes through member, which answers nullptr
  // for a string or number, giving an empty list.
  const json* entries = value.is_array() ? &value : member(value, "agents");
  if (entries == nullptr || !entries->is_array()) {
    return {};
  }
  return collect_items(*entries, agent_list_item_from_json);
}

Result<records::CreateTessoranAgentResponse> create_agent_via_cli(
    records::CreateTessoranAgentRequest request) {
  // The arguments are checked before the instance is chosen or prepared, so an invalid request
  // changes nothing on a remote host.
  auto args = create_agent_arguments(request);
  if (!args) {
    return fail(std::move(args.error()));
  }
  auto instance = runtime::Instance::of(request.remote);
  if (auto prepared = prepare_instance(instance); !prepared) {
    return fail(std::move(prepared.error()));
  }
  auto output = instance.run_cli(*args);
  if (!output) {
    return fail(std::move(output.error()));
  }
  auto value = runtime::parse_cli_json_output(*output);
  if (!value) {
    return fail(std::move(value.error()));
  }
  return create_agent_response_from_json(*value);
}

Result<records::DeleteTessoranAgentResponse> delete_agent_via_cli(
    records::DeleteTessoranAgentRequest request) {
  // The id is checked here because delete_agent_arguments passes it on as given.
  auto id = validate_agent_id(request.agent_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  auto instance = runtime::Instance::of(request.remote);
  if (auto prepared = prepare_instance(instance); !prepared) {
    return fail(std::move(prepared.error()));
  }
  // The runners fail on every exit but 0, so the defaults below never cover a failed run.
  auto output = instance.run_cli(delete_agent_arguments(*id));
  if (!output) {
    return fail(std::move(output.error()));
  }
  return delete_agent_response_from_output(*output, *id);
}

Result<records::AgentsListResponse> list_local_agents() {
  // The local list skips prepare_instance; only create and delete normalise a configuration.
  auto output = runtime::Instance::local().run_cli({"agents", "list", "--json"});
  if (!output) {
    return fail(std::move(output.error()));
  }
  auto value = runtime::parse_cli_json_output(*output);
  if (!value) {
    return fail(std::move(value.error()));
  }
  return records::AgentsListResponse{parse_agents_list(*value)};
}

Result<records::AgentsListResponse> list_remote_agents(
    const records::RemoteTessoranConnectionRequest& connection) {
  // Uses a direct SSH session instead of an Instance, so no remote configuration is normalised
  // before listing.
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto output = ssh::run_remote_command(*session, "tessoran agents list --json");
  if (!output) {
    return fail(std::move(output.error()));
  }
  // A run that completed but exited non-zero still fails here, with its trimmed standard error in
  // the message.
  if (output->exit_status != 0) {
    return fail(runtime::exit_code_failure("failed to run remote tessoran agents list",
                                           output->exit_status,
                                           trim_white_space(output->stderr_text)));
  }
  // The output as received: the JSON reader passes over what surrounds the value.
  auto value = runtime::parse_cli_json_output(output->stdout_text);
  if (!value) {
    return fail(std::move(value.error()));
  }
  return records::AgentsListResponse{parse_agents_list(*value)};
}

}  // namespace studio::config
