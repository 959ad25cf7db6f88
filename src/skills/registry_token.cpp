/*
 * Reports whether the skill registry's token is configured and saves one through the registry
 * CLI's login, on this machine or over SSH on a remote host. A status first looks for a token in
 * the CLI's configuration files (candidate paths built from the environment locally, a shell
 * script remotely), then runs the CLI's whoami and folds its exit code and output into one answer
 * through status_after_whoami. A save makes sure the CLI is installed, logs in with the trimmed
 * token, then reads the status again with the token passed as the secret, so every output is
 * masked before save_answer builds the reply. Local and remote share the message table; they
 * differ in transport and in the missing-CLI marker.
 */
#include "skills/registry_token.hpp"

#include <fmt/format.h>

#include <array>

#include "common/secret_text.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "host/host.hpp"
#include "host/windows_text.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/config_document.hpp"
#include "runtime/instance.hpp"
#include "runtime/program_location.hpp"
#include "skills/registry_cli.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::skills {

namespace {

using nlohmann::json;
using records::MossketTokenStatusResponse;
using records::SaveMossketTokenResponse;

// The fixed status sentences; kAlreadyConfigured also leads the message that carries an account
// label.
constexpr std::string_view kAlreadyConfigured = "Mossket token already configured.";
constexpr std::string_view kNoToken = "No saved Mossket token detected.";
// Printed by the remote whoami script, which then exits 127, when the CLI is not on the PATH.
// remote_status searches the output for this text, so the literal inside that script must stay
// equal to this constant.
constexpr std::string_view kCliMissingMarker = "__MOSSKET_CLI_MISSING__";

// Treats a variable set to "" the same as an unset one, so an empty value never yields a candidate
// path or a home folder.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return value;
}

// HOME is tried before USERPROFILE, so on Windows a non-empty HOME decides the
// <home>\AppData\Roaming path.
std::optional<std::string> home_of(const EnvLookup& env) {
  if (auto home = non_empty(env, "HOME")) {
    return home;
  }
  return non_empty(env, "USERPROFILE");
}

// Adds exactly one '/' between the parts unless the folder already ends in one: ("/home/a", "x")
// gives "/home/a/x", ("/home/a/", "x") gives the same, and an empty folder gives "/x".
std::string posix_join(std::string_view folder, std::string_view rest) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') {
    path.push_back('/');
  }
  path += rest;
  return path;
}

// The lambda asks the host at each call instead of copying the environment, so candidates reflect
// the variables as they are when local_status runs.
EnvLookup host_env() {
  return [](std::string_view name) { return host::current().env(name); };
}

// With the label "acct-1" this gives "Mossket token already configured. acct-1"; without a label,
// the bare sentence.
std::string configured_message(const std::optional<std::string>& label) {
  return label ? fmt::format("{} {}", kAlreadyConfigured, *label) : std::string(kAlreadyConfigured);
}

// The status once the account check has run (the same table on both sides, but for the marker of
// a missing CLI, which only the remote check prints).
MossketTokenStatusResponse status_after_whoami(bool token_found, int exit_code,
                                               std::string_view output, bool cli_available) {
  MossketTokenStatusResponse status;
  status.cli_available = cli_available;
  // A zero exit means whoami succeeded, so the token counts as configured even when no
  // configuration file held one, and the label is the first non-blank line of the output.
  if (exit_code == 0) {
    status.configured = true;
    status.account_label = parse_registry_whoami(output);
    status.message = configured_message(status.account_label);
    return status;
  }
  // On failure the file search alone decides configured. The CLI's own output becomes the message
  // only when no token was found, the CLI exists and it printed something, so its explanation
  // shows instead of the generic sentence.
  status.configured = token_found;
  if (token_found) {
    status.message = kAlreadyConfigured;
  } else if (cli_available && !output.empty()) {
    status.message = output;
  } else {
    status.message = kNoToken;
  }
  return status;
}

// The answer of a save once the login succeeded: the status's own message when it shows a token,
// else the login's output or a sentence that the token was saved.
SaveMossketTokenResponse save_answer(const MossketTokenStatusResponse& status,
                                     std::string_view login_output, bool installed_now,
                                     bool remote) {
  // The lead sentence that precedes the message only when this save had to install the CLI first.
  const std::string_view installed_lead = remote ? "Mossket CLI was installed automatically on the "
                                                   "current target."
                                                 : "Mossket CLI was installed automatically.";
  SaveMossketTokenResponse answer;
  answer.account_label = status.account_label;
  answer.configured = status.configured;
  // A configured status supplies its own message (with the account label when whoami gave one), so
  // the login's output is dropped in that case.
  if (status.configured) {
    answer.message =
        installed_now ? fmt::format("{} {}", installed_lead, status.message) : status.message;
  } else if (login_output.empty()) {
    if (installed_now) {
      answer.message = remote ? "Mossket CLI was installed automatically on the current target "
                                "and the token was saved."
                              : "Mossket CLI was installed automatically and the token was saved.";
    } else {
      answer.message = remote ? "Mossket token saved on remote host." : "Mossket token saved.";
    }
  } else {
    answer.message = installed_now ? fmt::format("{} {}", installed_lead, login_output)
                                   : std::string(login_output);
  }
  return answer;
}

// The local status, with an extra answer for a candidate file that exists but cannot be read.
// What the account check prints has `secret` (when given) replaced by "***".
MossketTokenStatusResponse local_status(std::string_view secret = {}) {
  const EnvLookup env = host_env();
  // The system word picks the candidate table; any system other than Windows uses the POSIX paths.
  const std::vector<std::string> candidates = host::current().system_word() == "windows"
                                                  ? registry_config_candidates_windows(env)
                                                  : registry_config_candidates_posix(env);
  bool token_found = false;
  for (const std::string& path : candidates) {
    auto read = host::read_file(path);
    std::optional<std::string> error;
    // A read error or text that is not valid UTF-8 ends the search at once and answers with that
    // error, without running whoami and with configured left at its default. A file that does not
    // exist (an empty optional) just moves on to the next candidate.
    if (!read) {
      error = read.error();
    } else if (!*read) {
      continue;
    } else if (!is_valid_utf8((*read)->bytes)) {
      error = "file is not valid UTF-8";
    }
    if (error) {
      MossketTokenStatusResponse status;
      status.cli_available = runtime::locate_mossket_binary().has_value();
      status.message = fmt::format("failed to read Mossket config '{}': {}", path, *error);
      return status;
    }
    // The first candidate that yields a token ends the search; a readable file without one moves
    // on to the next path.
    if (parse_registry_config_token((*read)->bytes)) {
      token_found = true;
      break;
    }
  }
  // Without a local CLI binary the file search alone decides, and cli_available stays at its
  // default.
  if (!runtime::locate_mossket_binary()) {
    MossketTokenStatusResponse status;
    status.configured = token_found;
    status.message = token_found ? kAlreadyConfigured : kNoToken;
    return status;
  }
  auto whoami = run_local_registry_cli({"whoami"});
  // Here the CLI could not be run at all, which differs from a nonzero exit. A found token still
  // counts as configured; otherwise the error becomes the message unless it is blank.
  if (!whoami) {
    MossketTokenStatusResponse status;
    status.cli_available = true;
    status.configured = token_found;
    std::string_view error = trim_white_space(whoami.error());
    status.message = token_found ? std::string(kAlreadyConfigured)
                                 : (error.empty() ? std::string(kNoToken) : whoami.error());
    return status;
  }
  // The output is masked before anything is built from it, so a token the CLI echoes reaches
  // neither the label nor the message.
  std::string output =
      mask_secret(runtime::join_process_output(whoami->stdout_bytes, whoami->stderr_bytes), secret);
  // A zero exit passes the raw output, since parse_registry_whoami cleans it itself. Any nonzero
  // exit is passed as 1 with cleaned output, because status_after_whoami only compares the code
  // with 0.
  if (whoami->exit_code == 0) {
    return status_after_whoami(token_found, 0, output, true);
  }
  return status_after_whoami(token_found, 1, runtime::normalize_cli_output(output), true);
}

// The remote status; what the host prints has `secret` (when given) replaced by "***".
Result<MossketTokenStatusResponse> remote_status(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view secret) {
  bool token_found = false;
  {
    auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
    if (!session) {
      return fail(session.error());
    }
    auto config = ssh::run_remote_command(*session, remote_registry_config_script());
    if (!config) {
      return fail(config.error());
    }
    // The script exits 0 only after printing a file. A nonzero exit with empty stderr means no
    // candidate exists, so token_found stays false; a non-empty stderr fails the status, masked.
    if (config->exit_status == 0) {
      token_found = parse_registry_config_token(config->stdout_text).has_value();
    } else if (std::string error =
                   mask_secret(runtime::normalize_cli_output(config->stderr_text), secret);
               !error.empty()) {
      return fail(std::move(error));
    }
  }
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(session.error());
  }
  // The shell tests for the CLI itself, so a missing binary gives the marker and exit 127 instead
  // of a shell error about an unknown command.
  auto whoami = ssh::run_remote_command(
      *session,
      "if command -v mossket >/dev/null 2>&1; then mossket whoami; else echo "
      "'__MOSSKET_CLI_MISSING__'; exit 127; fi");
  if (!whoami) {
    return fail(whoami.error());
  }
  std::string output =
      mask_secret(cleaned_remote_output(whoami->stdout_text, whoami->stderr_text), secret);
  // The marker counts only together with a nonzero exit, so a successful whoami that happens to
  // print it still reports the CLI as available.
  const bool cli_missing =
      whoami->exit_status != 0 && output.find(kCliMissingMarker) != std::string::npos;
  return status_after_whoami(token_found, whoami->exit_status, output, !cli_missing);
}

Result<SaveMossketTokenResponse> save_local(const std::string& token) {
  // The value is true when the CLI was installed by this call, which later adds the "installed
  // automatically" lead to the answer.
  auto installed = ensure_local_registry_cli();
  if (!installed) {
    return fail(installed.error());
  }
  auto login = run_local_registry_cli({"login", "--token", token, "--no-browser"});
  if (!login) {
    return fail(login.error());
  }
  std::string output = mask_secret(runtime::normalize_cli_output(runtime::join_process_output(
                                       login->stdout_bytes, login->stderr_bytes)),
                                   token);
  // A nonzero login exit fails the save, with the masked output appended when there is any.
  if (login->exit_code != 0) {
    return fail(output.empty() ? std::string("failed to save Mossket token.")
                               : fmt::format("failed to save Mossket token. {}", output));
  }
  // The status is read again with the token as the secret, so whoami output that repeats it is
  // masked too.
  return save_answer(local_status(token), output, *installed, false);
}

Result<SaveMossketTokenResponse> save_remote(
    const records::RemoteTessoranConnectionRequest& connection, const std::string& token) {
  auto installed = bootstrap_remote_registry_cli(connection);
  if (!installed) {
    return fail(installed.error());
  }
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(session.error());
  }
  // shell_single_quote keeps the token one word for the remote shell whatever characters it
  // contains; a missing CLI writes its own sentence to stderr and exits 127, which fails the save
  // below.
  auto login = ssh::run_remote_command(
      *session, fmt::format("if command -v mossket >/dev/null 2>&1; then mossket login --token {} "
                            "--no-browser; else echo 'mossket CLI is not installed on the current "
                            "target.' >&2; exit 127; fi",
                            ssh::shell_single_quote(token)));
  if (!login) {
    return fail(login.error());
  }
  std::string output =
      mask_secret(cleaned_remote_output(login->stdout_text, login->stderr_text), token);
  if (login->exit_status != 0) {
    return fail(output.empty()
                    ? std::string("failed to save Mossket token on remote host.")
                    : fmt::format("failed to save Mossket token on remote host. {}", output));
  }
  // The status opens fresh sessions; its failure fails the save even though the login itself
  // succeeded.
  auto status = remote_status(connection, token);
  if (!status) {
    return fail(status.error());
  }
  return save_answer(*status, output, *installed, true);
}

}  // namespace

std::vector<std::string> registry_config_candidates_windows(const EnvLookup& env) {
  std::vector<std::string> paths;
  // Both variables are checked on their own, so both may appear, in this order, before the derived
  // paths.
  for (std::string_view name : {"MOSSKET_CONFIG_PATH", "MOSSKETH_CONFIG_PATH"}) {
    if (auto value = non_empty(env, name)) {
      paths.push_back(std::move(*value));
    }
  }
  // The AppData paths need a home folder: without HOME and USERPROFILE even a set APPDATA adds
  // nothing, and the list holds only the two variables.
  if (auto home = home_of(env)) {
    if (auto appdata = non_empty(env, "APPDATA")) {
      paths.push_back(
          host::windows::join_path(host::windows::join_path(*appdata, "mossket"), "config.json"));
    }
    std::string roaming = *home;
    for (std::string_view part : {"AppData", "Roaming", "mossket", "config.json"}) {
      roaming = host::windows::join_path(roaming, part);
    }
    paths.push_back(std::move(roaming));
  }
  return paths;
}

std::vector<std::string> registry_config_candidates_posix(const EnvLookup& env) {
  std::vector<std::string> paths;
  for (std::string_view name : {"MOSSKET_CONFIG_PATH", "MOSSKETH_CONFIG_PATH"}) {
    if (auto value = non_empty(env, name)) {
      paths.push_back(std::move(*value));
    }
  }
  auto home = non_empty(env, "HOME");
  if (home) {
    // The macOS location is listed whenever HOME is set, whatever the system, matching the remote
    // script's order.
    paths.push_back(posix_join(*home, "Library/Application Support/mossket/config.json"));
  }
  // Without XDG_CONFIG_HOME this entry and the final one are the same path; the list keeps both,
  // as the remote script does.
  if (auto xdg = non_empty(env, "XDG_CONFIG_HOME")) {
    paths.push_back(posix_join(*xdg, "mossket/config.json"));
  } else if (home) {
    paths.push_back(posix_join(*home, ".config/mossket/config.json"));
  }
  if (home) {
    paths.push_back(posix_join(*home, ".config/mossket/config.json"));
  }
  return paths;
}

std::string remote_registry_config_script() {
  // Empty variables are skipped by the -n test and only regular files (-f) count. The first
  // existing file is printed even when it holds no token, whereas local_status moves on to the
  // next file in that case.
  return "for candidate in \"${MOSSKET_CONFIG_PATH:-}\" \"${MOSSKETH_CONFIG_PATH:-}\" "
         "\"$HOME/Library/Application Support/mossket/config.json\" "
         "\"${XDG_CONFIG_HOME:-$HOME/.config}/mossket/config.json\" "
         "\"$HOME/.config/mossket/config.json\"; do "
         "if [ -n \"$candidate\" ] && [ -f \"$candidate\" ]; then cat \"$candidate\"; exit 0; fi; "
         "done; exit 1";
}

// Depth-first search. For {"profile":{"accessToken":" t1 "}} it returns "t1". For
// {"name":"n","token":""} the blank token gives nothing, so the walk over every member returns
// "n".
std::optional<std::string> find_token_field(const json& value) {
  if (value.is_string()) {
    // A text made only of white space gives nothing, so the search goes on with the next element
    // or member.
    std::string_view text = trim_white_space(value.get_ref<const std::string&>());
    if (text.empty()) {
      return std::nullopt;
    }
    return std::string(text);
  }
  if (value.is_array()) {
    for (const json& item : value) {
      if (auto token = find_token_field(item)) {
        return token;
      }
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    // The preferred keys come first; one whose value holds no token falls through to the next key.
    for (std::string_view key : {"token", "apiToken", "accessToken", "authToken"}) {
      auto member = value.find(key);
      if (member != value.end()) {
        if (auto token = find_token_field(*member)) {
          return token;
        }
      }
    }
    // Every member is then visited, the preferred ones included, so any non-blank text anywhere in
    // the value can be returned.
    for (const json* member : collect_btree_entries(value)) {
      if (auto token = find_token_field(*member)) {
        return token;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> parse_registry_config_token(std::string_view text) {
  // Blank text gives nothing before any parse is tried, and a text that fails to parse also gives
  // nothing rather than an error.
  if (trim_white_space(text).empty()) {
    return std::nullopt;
  }
  auto value = runtime::parse_config_document(text);
  if (!value) {
    return std::nullopt;
  }
  return find_token_field(*value);
}

std::optional<std::string> parse_registry_whoami(std::string_view output) {
  std::string cleaned = runtime::normalize_cli_output(output);
  // The loop returns on its first line, so only the first trimmed line counts; output with no such
  // line gives nothing.
  for (std::string_view line : collect_trimmed_lines(cleaned)) {
    return std::string(line);
  }
  return std::nullopt;
}

MossketTokenStatusResponse load_registry_token_status_local() {
  // No secret is passed, because a status request carries no token to mask.
  return local_status();
}

Result<MossketTokenStatusResponse> load_registry_token_status_remote(
    const records::RemoteTessoranConnectionRequest& connection) {
  return remote_status(connection, {});
}

Result<MossketTokenStatusResponse> load_registry_token_status(
    records::LoadMossketTokenStatusRequest request) {
  // The request's remote connection decides the side: without one the local status runs and is
  // wrapped as a success.
  return runtime::Instance::of(request.remote)
      .choose([]() -> Result<MossketTokenStatusResponse> { return local_status(); },
              [](const records::RemoteTessoranConnectionRequest& connection) {
                return load_registry_token_status_remote(connection);
              });
}

Result<SaveMossketTokenResponse> save_registry_token_task(
    records::SaveMossketTokenRequest request) {
  // The trimmed token is the one sent to login and the one masked afterwards, so the mask matches
  // exactly what the CLI received.
  const std::string token(trim_white_space(request.token));
  if (token.empty()) {
    return fail("Mossket token is required.");
  }
  // What the registry CLI prints after a login may echo the token: the login's and the account
  // check's output reach the answer only with the token masked.
  return runtime::Instance::of(request.remote)
      .choose([&] { return save_local(token); },
              [&](const records::RemoteTessoranConnectionRequest& connection) {
                return save_remote(connection, token);
              });
}

}  // namespace studio::skills
