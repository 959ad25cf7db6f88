#include "install/prepare_runtime.hpp"

#include <string>

#include "exec/cli_output.hpp"
#include "exec/remote_config.hpp"
#include "exec/ssh_command.hpp"
#include "install/gateway_config.hpp"
#include "install/local_runtime.hpp"

namespace studio::install {

records::PrepareTessoranRuntimeResponse prepared_response(bool ensure_gateway, bool remote) {
  records::PrepareTessoranRuntimeResponse response;
  response.runtime_ready = true;
  response.gateway_ready = ensure_gateway;
  if (remote) {
    response.message = ensure_gateway ? "Remote Tessoran runtime and gateway are ready."
                                      : "Remote Tessoran runtime is ready.";
  } else {
    response.message =
        ensure_gateway ? "Tessoran runtime and gateway are ready." : "Tessoran runtime is ready.";
  }
  return response;
}

Result<void> normalize_remote_config(const records::RemoteTessoranConnectionRequest& remote,
                                     const exec::SshHostContext& context) {
  auto text = exec::read_remote_config(remote, context);
  if (!text) {
    return fail(std::move(text.error()));
  }
  auto config = parse_config_document(text->value_or(""));
  if (!config) {
    return fail("failed to parse remote tessoran config: " + config.error());
  }
  if (!normalize_config_document(*config)) {
    return {};
  }
  auto serialized = serialize_config_document(*config);
  if (!serialized) {
    return fail("failed to serialize remote tessoran config: " + serialized.error());
  }
  auto written = exec::write_remote_config(remote, *serialized, context);
  if (!written) {
    return fail(std::move(written.error()));
  }
  return {};
}

Result<records::PrepareTessoranRuntimeResponse> prepare_runtime(
    bool ensure_gateway, const std::optional<records::RemoteTessoranConnectionRequest>& remote,
    const exec::SshHostContext& context) {
  if (!remote) {
    if (auto ready = ensure_local_runtime(ensure_gateway); !ready) {
      return fail(std::move(ready.error()));
    }
    return prepared_response(ensure_gateway, false);
  }
  if (auto normalized = normalize_remote_config(*remote, context); !normalized) {
    return fail(std::move(normalized.error()));
  }
  auto session = exec::open_ssh_session(*remote, exec::kSshLongTimeout, context);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto output = exec::run_remote_command(
      *session, ensure_gateway ? kRemoteGatewayScript : kRemoteRuntimeScript);
  if (!output) {
    return fail(std::move(output.error()));
  }
  if (output->exit_status != 0) {
    std::string text = "failed to prepare remote Tessoran runtime (exit code: " +
                       std::to_string(output->exit_status) + ")";
    if (auto cleaned = exec::normalize_cli_output(output->stderr_text); !cleaned.empty()) {
      text += ": " + cleaned;
    }
    return fail(std::move(text));
  }
  return prepared_response(ensure_gateway, true);
}

records::RemoteTessoranConnectionRequest clone_prepare_runtime_request(
    const records::StartRemoteInstallRequest& request) {
  return request.connection();
}

}  // namespace studio::install
