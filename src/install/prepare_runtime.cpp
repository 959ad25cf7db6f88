/*
 * Prepares the runtime here or on a remote host, chosen by whether a connection is given, and
 * turns success into a fixed ready answer.
 */
#include "install/prepare_runtime.hpp"

#include "runtime/instance.hpp"
#include "runtime/local_runtime.hpp"
#include "runtime/remote_runtime.hpp"
#include "ssh/session.hpp"

namespace studio::install {

records::PrepareTessoranRuntimeResponse prepared_response(bool ensure_gateway, bool remote) {
  records::PrepareTessoranRuntimeResponse response;
  response.runtime_ready = true;
  // Repeats the request flag; this answer is built only after preparation succeeded, so true means
  // the gateway was ensured.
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

Result<records::PrepareTessoranRuntimeResponse> prepare_runtime(
    bool ensure_gateway, const std::optional<records::RemoteTessoranConnectionRequest>& remote) {
  auto prepared = runtime::Instance::of(remote).choose(
      [&]() -> Result<void> { return runtime::ensure_local_runtime(ensure_gateway); },
      [&](const records::RemoteTessoranConnectionRequest& connection) -> Result<void> {
        // The remote config is normalized before this session opens; its failure is returned as is
        // and no preparation runs.
        if (auto normalized = runtime::normalize_remote_config(connection); !normalized) {
          return normalized;
        }
        // Uses the long timeout, unlike the console's kSshTimeout.
        auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
        if (!session) {
          return fail(std::move(session.error()));
        }
        return runtime::run_remote_preparation(*session, ensure_gateway);
      });
  if (!prepared) {
    return fail(std::move(prepared.error()));
  }
  // The message depends on whether a connection was given, not on the host reached.
  return prepared_response(ensure_gateway, remote.has_value());
}

}  // namespace studio::install
