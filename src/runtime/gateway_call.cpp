/*
 * Makes gateway calls by running the runtime CLI and turns what it printed into the call's JSON
 * value. Locally the CLI runs through run_local_tessoran_cli with an argument list; remotely it
 * runs over SSH as one shell command. Both build the same `gateway call --json --timeout --params`
 * request from the gateway_output helpers, parse the output with parse_cli_json_output and unwrap
 * any result member. A failed run is shortened by condense_gateway_error.
 */
#include "runtime/gateway_call.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/gateway_output.hpp"
#include "runtime/local_runners.hpp"
#include "ssh/command.hpp"

namespace studio::runtime {

Result<nlohmann::json> call_gateway_local(std::string_view method, const nlohmann::json& params) {
  auto args = gateway_call_args(method, params);
  if (!args) {
    return fail(args.error());
  }
  auto output = run_local_tessoran_cli(*args);
  if (!output) {
    // The failed run's text is reduced to its meaningful or failure lines before it is returned.
    return fail(condense_gateway_error(output.error()));
  }
  auto value = parse_cli_json_output(*output);
  if (!value) {
    return fail(value.error());
  }
  return unwrap_gateway_result(*value);
}

Result<std::string> remote_gateway_call_command(std::string_view method,
                                                const nlohmann::json& params) {
  auto json = serialize_gateway_params(params, "failed to serialize remote gateway params: ");
  if (!json) {
    return fail(json.error());
  }
  // Params and method are each single-quoted, so JSON quotes, spaces or shell characters reach the
  // CLI as one argument each.
  return fmt::format("tessoran gateway call --json --timeout {} --params {} {}",
                     gateway_cli_timeout_ms(params), ssh::shell_single_quote(*json),
                     ssh::shell_single_quote(method));
}

Result<nlohmann::json> call_gateway_remote(const ssh::SshSession& session, std::string_view method,
                                           const nlohmann::json& params) {
  auto command = remote_gateway_call_command(method, params);
  if (!command) {
    return fail(command.error());
  }
  auto output = ssh::run_remote_command(session, *command);
  if (!output) {
    return fail(output.error());
  }
  // The two streams are joined first, so both the error path and the JSON extraction look at
  // stdout and stderr together.
  std::string combined = combine_remote_gateway_output(output->stdout_text, output->stderr_text);
  if (output->exit_status != 0) {
    std::string condensed = condense_gateway_error(combined);
    if (!trim_white_space(condensed).empty()) {
      return fail(std::move(condensed));
    }
    // An exit status is only trusted as failure after the output was condensed; a non-empty
    // condensed text takes precedence over the exit code.
    return fail(fmt::format("remote gateway call failed (exit code: {})", output->exit_status));
  }
  auto value = parse_cli_json_output(combined);
  if (!value) {
    return fail(value.error());
  }
  return unwrap_gateway_result(*value);
}

Result<nlohmann::json> call_gateway_on_host(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view method,
    const nlohmann::json& params) {
  // The session time-out is derived from the params, so a large timeoutMs is not cut short by the
  // SSH session's own wait.
  auto session = ssh::open_ssh_session(connection, gateway_remote_session_timeout(params));
  if (!session) {
    return fail(session.error());
  }
  return call_gateway_remote(*session, method, params);
}

}  // namespace studio::runtime
