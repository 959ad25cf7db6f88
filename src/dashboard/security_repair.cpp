/*
 * Runs the runtime's security audit with fixes, on this machine or on a remote host, and turns the
 * run into a CommandOutputResponse. repair_security_config picks the local or the remote path
 * through runtime::Instance. Each path retries with the plain audit when the deep one fails:
 * locally by a second run, remotely through the shell's `||` within one command. Summary counts
 * are read only on the local path.
 */
#include "dashboard/security_repair.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/status_query.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/local_runners.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

namespace {

Result<records::CommandOutputResponse> repair_here() {
  auto output = runtime::run_local_tessoran_cli_within(
      {"security", "audit", "--deep", "--fix", "--json"}, kDashboardCliLimit);
  // Any failure of the deep run triggers the plain run, and both errors are kept for the combined
  // message.
  if (!output) {
    auto fallback = runtime::run_local_tessoran_cli_within({"security", "audit", "--fix", "--json"},
                                                           kDashboardCliLimit);
    if (!fallback) {
      return fail(fmt::format("failed to run Tessoran security repair. primary: {}; fallback: {}",
                              output.error(), fallback.error()));
    }
    output = std::move(fallback);
  }
  std::uint64_t critical = 0;
  std::uint64_t warn = 0;
  std::uint64_t info = 0;
  // Output that does not parse as JSON still counts as success; the message then reads
  // "critical=0, warn=0, info=0".
  if (auto audit = runtime::parse_cli_json_output(*output)) {
    critical = read_summary_count(*audit, "/summary/critical");
    warn = read_summary_count(*audit, "/summary/warn");
    info = read_summary_count(*audit, "/summary/info");
  }
  return records::CommandOutputResponse{
      .success = true,
      .message =
          fmt::format("Security repair applied. Remaining findings: critical={}, warn={}, info={}.",
                      critical, warn, info),
      .output = std::move(*output)};
}

Result<records::CommandOutputResponse> repair_on_host(
    const records::RemoteTessoranConnectionRequest& connection) {
  // Repair uses the general SSH time-out, unlike the statistics time-out used for loading alerts.
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto run = ssh::run_remote_command(*session, kRemoteSecurityRepairCommand);
  if (!run) {
    return fail(std::move(run.error()));
  }
  // The status is that of the whole `||` line. It is non-zero only when the deep audit failed and
  // the plain one failed too.
  if (run->exit_status != 0) {
    std::string text = runtime::join_outputs(trim_white_space(run->stdout_text),
                                             trim_white_space(run->stderr_text));
    std::string failure = fmt::format(
        "failed to run remote Tessoran security repair (exit code: {})", run->exit_status);
    if (!text.empty()) {
      failure += ". " + text;
    }
    return fail(std::move(failure));
  }
  // The standard output is kept untrimmed; on success the error stream is not returned.
  std::optional<std::string> output;
  if (!trim_white_space(run->stdout_text).empty()) {
    output = std::move(run->stdout_text);
  }
  return records::CommandOutputResponse{
      .success = true, .message = "Remote security repair applied.", .output = std::move(output)};
}

}  // namespace

std::uint64_t read_summary_count(const nlohmann::json& audit, std::string_view pointer) {
  const nlohmann::json* value = find_json_at(audit, pointer);
  if (value == nullptr) {
    return 0;
  }
  // A parsed non-negative number is unsigned already. The signed branch covers integers held as
  // signed, and -3, 2.5, strings or booleans give 0.
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return 0;
}

Result<records::CommandOutputResponse> repair_security_config(
    const std::optional<records::RemoteTessoranConnectionRequest>& remote) {
  return runtime::Instance::of(remote).choose(repair_here, repair_on_host);
}

}  // namespace studio::dashboard
