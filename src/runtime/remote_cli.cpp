/*
 * Runs the Tessoran CLI on a remote host over an SSH session and turns its output into one result.
 */
#include "runtime/remote_cli.hpp"

#include "common/text.hpp"
#include "runtime/cli_output.hpp"
#include "ssh/command.hpp"

namespace studio::runtime {

Result<std::string> run_remote_tessoran_cli(const ssh::SshSession& session,
                                            const std::vector<std::string>& args) {
  // Each argument is shell-quoted, so the remote shell sees it as one word whatever it holds.
  std::string command = "tessoran";
  for (const auto& word : ssh::shell_quote_args(args))
    command += " " + word;
  auto output = ssh::run_remote_command(session, command);
  if (!output)
    return fail(output.error());

  std::string out = normalize_cli_output(output->stdout_text);
  std::string err = normalize_cli_output(output->stderr_text);
  // Both streams are cleaned, joined and trimmed before the exit status decides between success
  // and failure.
  std::string combined = join_outputs(out, err);
  std::string trimmed(trim_white_space(combined));
  if (output->exit_status == 0)
    return trimmed;
  return fail(exit_code_failure("remote tessoran command failed", output->exit_status, trimmed));
}

}  // namespace studio::runtime
