/*
 * Counts session log tokens by running one embedded Node.js script. Locally it runs through the
 * located node binary; remotely it runs as a quoted `node -e` line. Either way, the printed output
 * goes to parse_session_scan_result, and exit_failure builds both paths' exit messages.
 */
#include "dashboard/session_log_scan.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/session_log_scan_script.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/program_location.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {

namespace {

std::string exit_failure(std::string_view what, std::int32_t code, std::string_view output) {
  std::string text = fmt::format("{} (exit code: {})", what, code);
  // Empty output leaves the message as "{what} (exit code: {code})", with no trailing period.
  if (!output.empty()) {
    text += ". ";
    text += output;
  }
  return text;
}

}  // namespace

std::string_view session_log_scan_script() {
  return SESSION_LOG_SCAN_SCRIPT;
}

Result<TokenUsageTotals> scan_local_session_logs() {
  auto node = runtime::locate_node_binary();
  if (!node) {
    return fail(std::move(node.error()));
  }
  auto run = runtime::run_local_program(*node, {"-e", std::string(SESSION_LOG_SCAN_SCRIPT)},
                                        runtime::child_path_value());
  if (!run) {
    return fail("failed to run node script: " + run.error());
  }
  // The streams are joined before parsing, so the parser also sees anything the script wrote to
  // stderr.
  std::string output = runtime::join_process_output(run->stdout_bytes, run->stderr_bytes);
  if (run->exit_code != 0) {
    return fail(
        exit_failure("node script failed", static_cast<std::int32_t>(run->exit_code), output));
  }
  return parse_session_scan_result(output);
}

std::string remote_session_scan_command() {
  // Single-quoting suffices because the script holds no single quote, so the remote shell hands it
  // to node unchanged.
  return "node -e " + ssh::shell_single_quote(SESSION_LOG_SCAN_SCRIPT);
}

Result<TokenUsageTotals> scan_remote_session_logs(const ssh::SshSession& session) {
  auto run = ssh::run_remote_command_in_pty(session, remote_session_scan_command());
  if (!run) {
    return fail(std::move(run.error()));
  }
  std::string text = combine_remote_streams(run->stdout_text, run->stderr_text);
  if (run->exit_status != 0) {
    return fail(exit_failure("remote session log token scan failed", run->exit_status,
                             trim_white_space(text)));
  }
  // Unlike the failure message, the parser gets the untrimmed combined text.
  return parse_session_scan_result(text);
}

}  // namespace studio::dashboard
