#pragma once

// The one rule by which every feature writes the runtime's configuration document back, on this
// machine or on a remote host: read it, edit it, write it whole after a backup copy. What varies
// between the writers (when the copy is made, what a top level that is not an object means,
// whether an unchanged document is written, the wording of each failure) is a ConfigWriteRule.
// Writers of one file are serialised: on this machine by config_write_lock(), on a remote host by
// a lock per (host, port, user).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "runtime/config_document.hpp"

namespace studio::runtime {

// A feature's change to the document. A failure ends the write with its text; nothing is
// written then (a backup copy made before the edit stays).
using ConfigEdit = std::function<Result<void>(TessoranConfig&)>;

struct ConfigWriteRule {
  enum class Backup {
    before_edit,   // an existing file is copied before the edit (the savers)
    when_written,  // an existing file is copied only when the document is written
    none,
  };
  enum class NonObject {
    replace,  // becomes {} (the old content stays in the backup)
    refuse,   // ends the write with `non_object_error`
    keep,     // handed to the edit as it is
  };
  Backup backup = Backup::before_edit;
  NonObject non_object = NonObject::replace;
  std::string_view non_object_error;
  // Write only when the edit changed the document.
  bool only_when_changed = false;
  // A missing file on this machine is left missing (nothing read, edited or written).
  bool skip_missing_local_file = false;

  // Texts. A folder that cannot be made ends the write with `folder_error` (or, when it is
  // null, is left for the later steps to meet).
  std::string (*folder_error)(const std::filesystem::path& folder,
                              std::string_view error) = nullptr;
  std::string (*local_parse_error)(const std::filesystem::path& path,
                                   const ConfigParseFailure& failure) = nullptr;
  std::string (*remote_parse_error)(const ConfigParseFailure& failure) = nullptr;
  std::string (*serialize_error)(const std::filesystem::path& path, bool remote,
                                 std::string_view reason) = nullptr;
  std::string (*local_write_error)(const std::filesystem::path& path,
                                   std::string_view error) = nullptr;
};

// The savers of providers, models, tools and channels.
extern const ConfigWriteRule kSaverWriteRule;
// The runtime preparation's normalisation: only a changed document is written, an unreadable one
// never.
extern const ConfigWriteRule kPreparationWriteRule;
// The skill switch: no backup copy, a top level that is not an object refused.
extern const ConfigWriteRule kSkillSwitchWriteRule;

// Where the document was written and the backup copy made (none when there was no file to copy
// or the rule makes none). `written` is false when the rule left the document as it was.
struct ConfigWriteResult {
  std::string config_path;
  std::optional<std::string> backup_path;
  bool written = false;
};

// The rule on this machine, for the file at `config_path`.
Result<ConfigWriteResult> write_local_config_file(const std::filesystem::path& config_path,
                                                  const ConfigEdit& edit,
                                                  const ConfigWriteRule& rule = kSaverWriteRule);

// The rule on a remote host: read_remote_config, parse, edit, serialise, write_remote_config.
// The text handed to the remote writer has no line feed of its own (its here-document adds one),
// so a remote file holds the bytes a local write gives.
Result<ConfigWriteResult> write_remote_config_document(
    const records::RemoteTessoranConnectionRequest& connection, const ConfigEdit& edit,
    const ConfigWriteRule& rule = kSaverWriteRule);

// Held by every read-edit-write of the configuration file of one (host, port, user) in this
// process.
[[nodiscard]] std::unique_lock<std::mutex> remote_config_write_lock(
    const records::RemoteTessoranConnectionRequest& connection);

// An edit that cannot fail, as a ConfigEdit.
template <class Edit>
requires std::is_void_v<std::invoke_result_t<Edit&, TessoranConfig&>> ConfigEdit
infallible_edit(Edit edit) {
  return [edit = std::move(edit)](TessoranConfig& config) mutable -> Result<void> {
    edit(config);
    return {};
  };
}

}  // namespace studio::runtime
