/*
 * Puts the remote runtime in shape in two separate calls. normalize_remote_config rewrites the
 * configuration document through the shared document writer with a normalising edit.
 * run_remote_preparation runs one of the two fixed shell lines over a session the caller already
 * opened, and turns a non-zero exit into a failure text.
 */
#include "runtime/remote_runtime.hpp"

#include <fmt/format.h>

#include "runtime/cli_output.hpp"
#include "runtime/config_write.hpp"
#include "runtime/gateway_config.hpp"
#include "ssh/command.hpp"

namespace studio::runtime {

Result<void> normalize_remote_config(const records::RemoteTessoranConnectionRequest& remote) {
  auto written = write_remote_config_document(
      remote, infallible_edit([](TessoranConfig& config) { normalize_config_document(config); }),
      kPreparationWriteRule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  return {};
}

Result<void> run_remote_preparation(const ssh::SshSession& session, bool ensure_gateway) {
  auto output = ssh::run_remote_command(
      session, ensure_gateway ? kRemoteGatewayScript : kRemoteRuntimeScript);
  if (!output) {
    return fail(std::move(output.error()));
  }
  if (output->exit_status == 0) {
    return {};
  }
  std::string text =
      fmt::format("failed to prepare remote Tessoran runtime (exit code: {})", output->exit_status);
  // Standard error is appended only when cleaning leaves some text, so a silent failure reads
  // "failed to prepare remote Tessoran runtime (exit code: 1)" with no trailing colon.
  if (auto cleaned = normalize_cli_output(output->stderr_text); !cleaned.empty()) {
    text += ": " + cleaned;
  }
  return fail(std::move(text));
}

}  // namespace studio::runtime
