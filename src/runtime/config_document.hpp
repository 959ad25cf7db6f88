#pragma once

// The runtime's configuration document ~/.tessoran/tessoran.json: where it is on this machine,
// how its text is read (JSON5 first, strict JSON as fallback), how it is written back, and the
// texts of those steps. One parser and one serialiser serve every reader and writer; the one
// write rule with its variants is write_config (runtime/instance.hpp).

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"

namespace studio::runtime {

// The whole document. Objects keep their members in byte order of their keys, so a written file
// lists them sorted whatever order the file that was read had.
using TessoranConfig = nlohmann::json;

// Why a text is not a document: each reader's own message, for the callers that show one.
struct ConfigParseFailure {
  std::string json5_message;
  std::string strict_message;
};

// Reads configuration text: blank text (Unicode white space only) is an empty object; otherwise
// the JSON5 value, else the strict JSON value, whatever its type. The strict reader is never
// asked about text holding a NUL byte (it would stop there as if the text ended), and a document
// nested deeper than any real configuration is refused, so that nothing later can exhaust the
// stack on it.
std::expected<TessoranConfig, ConfigParseFailure> parse_config_document(std::string_view text);

// parse_config_document, failing with "unsupported JSON/JSON5 format".
Result<TessoranConfig> parse_config_text(std::string_view text);

// parse_config_document for text read from a remote host, failing with "failed to parse remote
// tessoran config: " and the JSON5 reader's message.
Result<TessoranConfig> parse_remote_config_text(std::string_view text);

// "failed to parse config '<path>': <parser message>"
std::string config_parse_error(std::string_view path, std::string_view parser_message);

// The document as the file holds it, without a final line feed: two-space indentation, one
// member or element per line, ": " after keys, non-ASCII characters as they are. The error is
// the serialiser's reason alone (e.g. a string that is not valid UTF-8), for callers to word.
std::expected<std::string, std::string> serialize_config_document(const TessoranConfig& config);

// serialize_config_document, failing with "failed to serialize config: <reason>".
Result<std::string> serialize_config(const TessoranConfig& config);

// $HOME, or "failed to resolve home directory: unknown path" when it is unset or empty.
Result<std::filesystem::path> local_home_dir();

// <home>/.tessoran/tessoran.json. Creates nothing, looks at nothing.
std::filesystem::path config_path_in(const std::filesystem::path& home);

// config_path_in(local_home_dir()), failing with local_home_dir's text.
Result<std::filesystem::path> local_config_path();

// Reads the file: an empty object when its status cannot be queried (usually: it does not exist);
// "failed to read config '<path>': <system error>" when it cannot be read or is not valid UTF-8;
// "failed to parse existing config '<path>': unsupported JSON/JSON5 format" when it is neither
// JSON5 nor JSON. Any top-level type is returned; writers check for an object.
Result<TessoranConfig> read_local_config(const std::filesystem::path& path);

// The object member `key` of `object`, inserted as {} when missing and replaced by {} when it holds
// anything but an object. `object` must be an object.
nlohmann::json& ensure_object_entry(nlohmann::json& object, std::string_view key);

// "failed to create config backup '<source>' -> '<backup>': <error>"
std::string config_backup_error(const std::filesystem::path& source,
                                const std::filesystem::path& backup, std::string_view error);
// "failed to write config '<path>': <error>"
std::string config_write_error(const std::filesystem::path& path, std::string_view error);
// "failed to write Tessoran config '<path>': <error>"
std::string tessoran_config_write_error(const std::filesystem::path& path, std::string_view error);

// Creates the folder that holds the configuration file with every missing parent; a folder it
// creates itself is made private to its owner (0700). Fails with the system's error text.
Result<void> ensure_config_dir(const std::filesystem::path& dir);

// Copies the file at `config_path` to "tessoran.backup-<unix seconds>.json" in its folder, or,
// when a copy of that name exists, "tessoran.backup-<seconds>-2.json", "-3", ...: an existing copy
// is never overwritten. The copy is 0600, keeps the file's times, and appears under its name only
// once complete. Returns the copy's path; on failure the path it meant to write and the system
// error.
struct BackupFailure {
  std::filesystem::path backup_path;
  std::string error;
};
std::expected<std::filesystem::path, BackupFailure> backup_config_file(
    const std::filesystem::path& config_path);

// Held by every read-change-write of the configuration file on this machine, so that two saves
// running at once in this process cannot lose one another's change.
[[nodiscard]] std::unique_lock<std::mutex> config_write_lock();

// The default agent's workspace folder for a document read in `home`: the trimmed text at
// /agents/defaults/workspace when it is a non-empty string (taken as it is, "~" included);
// <home>/.tessoran/workspace otherwise.
std::filesystem::path agent_workspace_dir(const TessoranConfig& config,
                                          const std::filesystem::path& home);

// agent_workspace_dir of the document in <home>; <home>/.tessoran/workspace when the file cannot
// be read or parsed.
std::filesystem::path local_agent_workspace_dir(const std::filesystem::path& home);

// The same with the home from $HOME; the empty path when $HOME is unset or empty.
std::filesystem::path local_agent_workspace_dir();

}  // namespace studio::runtime
