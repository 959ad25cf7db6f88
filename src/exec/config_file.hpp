#pragma once

// The runtime's configuration document ~/.tessoran/tessoran.json on this machine: where it is, how
// it is read (JSON5 first, strict JSON as fallback), and the one rule by which it is written back
// (a backup copy of the old file, then the whole document through a temporary file and a rename).

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"

namespace studio::exec {

// The whole document. Objects keep their members in byte order of their keys, so a written file
// lists them sorted whatever order the file that was read had.
using TessoranConfig = nlohmann::json;

// $HOME, or "failed to resolve home directory: unknown path" when it is unset or empty.
Result<std::filesystem::path> local_home_dir();

// <home>/.tessoran/tessoran.json. Creates nothing, looks at nothing.
std::filesystem::path config_path_in(const std::filesystem::path& home);

// config_path_in(local_home_dir()), failing with local_home_dir's text.
Result<std::filesystem::path> local_config_path();

// Reads configuration TEXT: blank text (Unicode white space only) is an empty object; otherwise
// the JSON5 value, else the strict JSON value, whatever its type. Fails with
// "unsupported JSON/JSON5 format" when it is neither. For callers that get the text from elsewhere
// (the remote file); the local reader wraps the failure with the path.
Result<TessoranConfig> parse_config_text(std::string_view text);

// Reads the file: an empty object when its status cannot be queried (usually: it does not exist);
// "failed to read config '<path>': <system error>" when it cannot be read or is not valid UTF-8;
// "failed to parse existing config '<path>': unsupported JSON/JSON5 format" when it is neither
// JSON5 nor JSON. Any top-level type is returned; writers check for an object.
Result<TessoranConfig> read_local_config(const std::filesystem::path& path);

// The object member `key` of `object`, inserted as {} when missing and replaced by {} when it holds
// anything but an object. `object` must be an object.
nlohmann::json& ensure_object_entry(nlohmann::json& object, std::string_view key);

// The document as the file holds it, without the final line feed that the local write appends (the
// remote write's here-document adds its own): two-space indentation, one member or element per
// line, ": " after keys, non-ASCII characters as they are. Fails with
// "failed to serialize config: <reason>" (e.g. a string that is not valid UTF-8).
Result<std::string> serialize_config(const TessoranConfig& config);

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

// Replaces the whole file with `text` so that a reader (or a crash) sees either the old or the new
// content, never a part: the text goes to a temporary file in the same folder, is flushed to disk
// and renamed over the file. A new file is 0600; an existing one keeps its permissions; a
// symbolic link is followed and its target replaced. Fails with the system's error text.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text);

// Held by every read-change-write of the configuration file in this process, so that two saves
// running at once cannot lose one another's change. Writers of the file other than
// write_config_file take it around their own read-change-write; write_config_file takes it itself.
[[nodiscard]] std::unique_lock<std::mutex> config_write_lock();

// A saver's change to the document, which is an object when it is called. A failure ends the save
// with its text; nothing is written then.
using ConfigEdit = std::function<Result<void>(TessoranConfig&)>;

// The savers' write rule for the file at `config_path`:
//  1. create its folder ("failed to create config directory: <error>");
//  2. read it as read_local_config does (its texts unchanged; nothing written);
//  3. when the file exists, make a backup copy (config_backup_error; nothing written);
//  4. a top level that is not an object becomes {} (the old content stays in the backup);
//  5. apply the edit; 6. serialize (serialize_config's text);
//  7. replace the file with the text and a final line feed (config_write_error).
Result<void> write_config_file(const std::filesystem::path& config_path, const ConfigEdit& edit);

// write_config_file at local_config_path(), failing first with its text.
Result<void> write_local_config(const ConfigEdit& edit);

// The same for edits that cannot fail.
template <class Edit>
requires std::is_void_v<std::invoke_result_t<Edit&, TessoranConfig&>> Result<void>
write_config_file(const std::filesystem::path& config_path, Edit edit) {
  return write_config_file(config_path, ConfigEdit([&edit](TessoranConfig& config) -> Result<void> {
                             edit(config);
                             return {};
                           }));
}
template <class Edit>
requires std::is_void_v<std::invoke_result_t<Edit&, TessoranConfig&>> Result<void>
write_local_config(Edit edit) {
  return write_local_config(ConfigEdit([&edit](TessoranConfig& config) -> Result<void> {
    edit(config);
    return {};
  }));
}

// The default agent's workspace folder: the trimmed text at /agents/defaults/workspace of the
// document in <home>, when it is a non-empty string; <home>/.tessoran/workspace when it is not or
// the file cannot be read or parsed.
std::filesystem::path local_agent_workspace_dir(const std::filesystem::path& home);

// The same with the home from $HOME; the empty path when $HOME is unset or empty.
std::filesystem::path local_agent_workspace_dir();

}  // namespace studio::exec
