#pragma once

// The skill registry's token, which the registry CLI keeps in its own configuration file: whether
// one is configured and for which account, and saving one through the CLI's login (installing the
// CLI first where it is missing). The program never stores the token; every text that could carry
// what the CLI echoed has the token replaced by "***" before it leaves a save.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "skills/skill_records.hpp"

namespace studio::skills {

// Answers a variable's value, nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Where the registry CLI's configuration file may be on Windows, in order: %MOSSKET_CONFIG_PATH%
// and %MOSSKETH_CONFIG_PATH% (when not empty), then, with a home folder (HOME, else USERPROFILE),
// %APPDATA%\mossket\config.json (when APPDATA is set) and
// <home>\AppData\Roaming\mossket\config.json.
std::vector<std::string> registry_config_candidates_windows(const EnvLookup& env);

// The same on Linux and macOS: $MOSSKET_CONFIG_PATH, $MOSSKETH_CONFIG_PATH (when not empty),
// $HOME/Library/Application Support/mossket/config.json,
// ${XDG_CONFIG_HOME:-$HOME/.config}/mossket/config.json, $HOME/.config/mossket/config.json.
std::vector<std::string> registry_config_candidates_posix(const EnvLookup& env);

// The shell script that prints the first of the remote candidates that is a regular file and
// exits 0, or exits 1.
std::string remote_registry_config_script();

// The token stored in a configuration text (JSON5, else JSON): find_token_field of its value.
std::optional<std::string> parse_registry_config_token(std::string_view text);

// The first token text in a value: a non-blank text itself (trimmed); the first element of a list
// that gives one; of an object the members token, apiToken, accessToken, authToken in this order,
// then every member value in ascending byte order of the keys.
std::optional<std::string> find_token_field(const nlohmann::json& value);

// The account label in the output of the CLI's whoami: its first non-blank line, cleaned.
std::optional<std::string> parse_registry_whoami(std::string_view output);

// load_mossket_token_status on this machine. Never fails: every trouble is an answer.
records::MossketTokenStatusResponse load_registry_token_status_local();

// load_mossket_token_status on a remote host: the configuration files on one session, the CLI's
// whoami on a second.
Result<records::MossketTokenStatusResponse> load_registry_token_status_remote(
    const records::RemoteTessoranConnectionRequest& connection);

// The command's work: the remote status with `remote`, else this machine's.
Result<records::MossketTokenStatusResponse> load_registry_token_status(
    records::LoadMossketTokenStatusRequest request);

// save_mossket_token: "Mossket token is required." for a blank token; otherwise the CLI made
// ready and logged in with the trimmed token, on this machine or the remote host.
Result<records::SaveMossketTokenResponse> save_registry_token_task(
    records::SaveMossketTokenRequest request);

}  // namespace studio::skills
