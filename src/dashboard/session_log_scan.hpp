#pragma once

// The token counts of the runtime's session logs, counted where the logs are by the embedded
// Node.js program (session_log_scan.js): on this machine, or on a remote host over the caller's
// session.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "dashboard/token_usage.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

// The scan program's text, ASCII without a single quote.
std::string_view session_log_scan_script();

// Runs the located node with "-e" and the script (no shell; PATH the child PATH when there is
// one). Fails with the locator's text, "failed to run node script: {cause}", or "node script
// failed (exit code: {code})[. {output}]" (both streams trimmed and joined); otherwise the
// counts the script printed.
Result<TokenUsageTotals> scan_local_session_logs();

// The remote command: node -e '<script>'.
std::string remote_session_scan_command();

// Runs the remote command in a pseudo-terminal on the caller's session (a login shell finds the
// host's node). Fails with the run's text, or "remote session log token scan failed (exit code:
// {status})[. {output}]"; otherwise the counts the script printed.
Result<TokenUsageTotals> scan_remote_session_logs(const ssh::SshSession& session);

}  // namespace studio::dashboard
