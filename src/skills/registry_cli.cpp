/*
 * Locates, runs and installs the registry CLI `mossket` on this machine and on a remote host over
 * SSH. run_local_registry_cli starts the located binary with a PATH made of the candidate folders
 * plus the binary's own folder. ensure_local_registry_cli locates npm (installing it first with a
 * package_commands command through PowerShell or bash), runs `npm install -g mossket` and then
 * requires the binary to be locatable. bootstrap_remote_registry_cli checks the remote system on
 * one short session, then on a long-timeout session checks for mossket, has ensure_remote_npm
 * ready npm on a third session, and installs and rechecks.
 */
#include "skills/registry_cli.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/host.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/program_location.hpp"
#include "runtime/target_os.hpp"
#include "skills/package_commands.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::skills {

namespace {

// Any system word other than "windows" takes the POSIX path.
bool on_windows() {
  return host::current().system_word() == "windows";
}

// E.g. "/usr/local/bin/mossket" gives "/usr/local/bin"; a bare file name gives an empty string.
std::string parent_folder(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The candidate folders followed by `extra`, as a PATH value; nothing when they cannot be joined.
std::optional<std::string> candidate_path_with(const std::string& extra) {
  std::vector<std::string> dirs = runtime::candidate_bin_dirs();
  runtime::push_unique_dir(dirs, extra);
  return runtime::join_path_value(dirs);
}

// "<sentence> <output>", or the sentence alone without output.
std::string with_output(std::string_view text, std::string_view output) {
  if (output.empty()) {
    return std::string(text);
  }
  return fmt::format("{} {}", text, output);
}

// npm itself, installed through the system's package manager when it is missing (PowerShell on
// Windows, bash with `sudo -n` elsewhere).
Result<std::string> local_npm() {
  // An npm already found is returned without any install attempt.
  if (auto npm = runtime::locate_npm_binary()) {
    return npm;
  }
  if (on_windows()) {
    auto command = winget_install_command("npm");
    if (!command) {
      return fail("automatic npm installation is not supported on this platform.");
    }
    if (auto ran = runtime::run_powershell_command(*command); !ran) {
      return fail(ran.error());
    }
  } else {
    auto command = posix_install_command("npm");
    if (!command) {
      return fail("automatic npm installation is not supported on this platform.");
    }
    if (auto ran = runtime::run_bash_command(*command); !ran) {
      return fail(ran.error());
    }
  }
  // The second lookup decides: an install that ran yet left npm unfindable fails with the
  // locator's text.
  return runtime::locate_npm_binary();
}

// One remote command's exit status and its cleaned, combined output.
struct RemoteRun {
  std::int32_t exit_status = 0;
  std::string output;  // cleaned_remote_output
};

// Only a transport failure is a failure here; a non-zero exit status comes back as a value for the
// caller to judge.
Result<RemoteRun> run_on(const ssh::SshSession& session, std::string_view command) {
  auto ran = ssh::run_remote_command(session, command);
  if (!ran) {
    return fail(ran.error());
  }
  return RemoteRun{ran->exit_status, cleaned_remote_output(ran->stdout_text, ran->stderr_text)};
}

// Exits 0 exactly when mossket is on the remote PATH; all output is discarded, so only the status
// counts.
constexpr std::string_view kHasMossket = "command -v mossket >/dev/null 2>&1";

// Runs `install`, then `check`: the install's failure is `failed` with its output, a check that
// still fails is `still_missing`.
Result<void> install_and_recheck(const ssh::SshSession& session, std::string_view install,
                                 std::string_view check, std::string_view failed,
                                 std::string_view still_missing) {
  auto installed = run_on(session, install);
  if (!installed) {
    return fail(installed.error());
  }
  // E.g. an empty output leaves the failed sentence alone; otherwise the output follows it after a
  // space.
  if (installed->exit_status != 0) {
    return fail(with_output(failed, installed->output));
  }
  auto again = run_on(session, check);
  if (!again) {
    return fail(again.error());
  }
  // No output is attached: the check commands discard theirs.
  if (again->exit_status != 0) {
    return fail(std::string(still_missing));
  }
  return {};
}
constexpr std::string_view kHasNpm = "command -v npm >/dev/null 2>&1";

// Session 3 of the bootstrap: npm present, or installed through the package manager.
Result<void> ensure_remote_npm(const records::RemoteTessoranConnectionRequest& connection) {
  // A session of its own with the long timeout, so the caller's session is not used for the npm
  // check and install.
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto present = run_on(*session, kHasNpm);
  if (!present) {
    return fail(present.error());
  }
  if (present->exit_status == 0) {
    return {};
  }
  // Only the POSIX command is used; the bootstrap refuses Windows targets before calling this.
  auto command = posix_install_command("npm");
  if (!command) {
    return fail("automatic npm installation is not supported on the current remote target.");
  }
  return install_and_recheck(
      *session, *command, kHasNpm, "failed to install npm on the remote target automatically.",
      "npm installation finished on the remote target, but the npm command is still "
      "unavailable.");
}

}  // namespace

// Standard output comes before standard error in the joined text.
std::string cleaned_remote_output(std::string_view stdout_text, std::string_view stderr_text) {
  return runtime::normalize_cli_output(
      runtime::join_outputs(trim_white_space(stdout_text), trim_white_space(stderr_text)));
}

Result<runtime::LocalProcessOutput> run_local_registry_cli(const std::vector<std::string>& args) {
  // A missing binary fails with the locator's own text, without the "failed to run" prefix.
  auto cli = runtime::locate_mossket_binary();
  if (!cli) {
    return fail(cli.error());
  }
  // Prefixes a cause with the binary's path, converted lossily to UTF-8.
  auto run_failed = [&](const std::string& cause) {
    return fail(
        fmt::format("failed to run local Mossket binary '{}': {}", utf8_lossy(*cli), cause));
  };
  auto started = runtime::located_cli_process(*cli, args);
  if (!started) {
    return run_failed(started.error());
  }
  host::ProcessSpec spec = std::move(*started);
  // When the candidate folders cannot be joined, the child PATH value is used instead; when that
  // is absent too, no PATH entry is added.
  std::optional<std::string> path = candidate_path_with(parent_folder(*cli));
  if (!path) {
    path = runtime::child_path_value();
  }
  if (path) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  // Any exit code comes back as output; only a failure to run the process is an error.
  auto output = host::current().run(spec);
  if (!output) {
    return run_failed(output.error());
  }
  return std::move(*output);
}

Result<bool> ensure_local_registry_cli() {
  // False means already present and nothing installed.
  if (runtime::locate_mossket_binary()) {
    return false;
  }
  auto npm = local_npm();
  if (!npm) {
    return fail(npm.error());
  }
  host::ProcessSpec spec{.program = *npm, .args = {"install", "-g", "mossket"}};
  std::optional<std::string> path = candidate_path_with(parent_folder(*npm));
  if (!path) {
    // The fallback keeps the candidate folders but drops npm's own folder.
    path = runtime::join_path_value(runtime::candidate_bin_dirs());
  }
  if (path) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  auto ran = host::current().run(spec);
  if (!ran) {
    return fail(fmt::format("failed to start local mossket install: {}", ran.error()));
  }
  // E.g. exit code 1 with output "E404" gives "failed to install local mossket CLI (exit code: 1).
  // E404".
  if (ran->exit_code != 0) {
    std::string output = runtime::normalize_cli_output(
        runtime::join_process_output(ran->stdout_bytes, ran->stderr_bytes));
    std::string text = fmt::format("failed to install local mossket CLI (exit code: {})",
                                   static_cast<std::int32_t>(ran->exit_code));
    if (!output.empty()) {
      text += ". " + output;
    }
    return fail(std::move(text));
  }
  // A zero exit is not enough; the binary must be locatable afterwards.
  if (!runtime::locate_mossket_binary()) {
    return fail(
        "mossket CLI installation completed, but the binary is still not discoverable in "
        "standard locations.");
  }
  return true;
}

Result<bool> bootstrap_remote_registry_cli(
    const records::RemoteTessoranConnectionRequest& connection) {
  {
    auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
    if (!session) {
      return fail(session.error());
    }
    auto system = ssh::run_remote_command(*session, "uname -s 2>/dev/null || echo Linux");
    if (!system) {
      return fail(system.error());
    }
    std::string_view word = trim_white_space(system->stdout_text);
    // A failed or empty `uname` counts as Linux; only a word normalizing to Windows is refused.
    runtime::TargetOs target = system->exit_status == 0 && !word.empty()
                                   ? runtime::normalize_target_os(word)
                                   : runtime::kTargetLinux;
    if (target == runtime::kTargetWindows) {
      return fail("remote windows Mossket bootstrap is not supported in this flow.");
    }
  }
  // Held open while npm is made ready on a session of its own.
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto present = run_on(*session, kHasMossket);
  if (!present) {
    return fail(present.error());
  }
  if (present->exit_status == 0) {
    return false;
  }
  // npm is readied on its own session while this one stays open, and the install then runs here.
  if (auto npm = ensure_remote_npm(connection); !npm) {
    return fail(npm.error());
  }
  auto installed = install_and_recheck(
      *session, "npm install -g mossket", kHasMossket,
      "failed to install mossket CLI on the remote target automatically.",
      "mossket CLI installation finished on the remote target, but the command is still "
      "unavailable.");
  if (!installed) {
    return fail(installed.error());
  }
  return true;
}

}  // namespace studio::skills
