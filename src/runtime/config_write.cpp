/*
 * Runs one read-edit-write of the configuration document, either on this machine through files or
 * on a remote host through read_remote_config and write_remote_config. A ConfigWriteRule decides
 * when the backup copy is made, what happens to a top level that is not an object, whether an
 * unchanged document is written, and every failure text. Both paths hold a lock for the whole
 * sequence, parse with parse_config_document, pass the document to apply_rule (which runs the
 * feature's edit and decides whether to write), and serialise with serialize_config_document. The
 * local path makes its own timestamped backup and replaces the file atomically. The remote path
 * leaves the backup to the remote writer and passes on the paths it reports.
 */
#include "runtime/config_write.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <tuple>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "runtime/remote_config.hpp"

namespace studio::runtime {

namespace fs = std::filesystem;

namespace {

// The saver text leaves the folder out while the skill switch's text below names it; both take the
// folder so that either fits ConfigWriteRule::folder_error.
std::string saver_folder_error(const fs::path&, std::string_view error) {
  return fmt::format("failed to create config directory: {}", error);
}

std::string skill_folder_error(const fs::path& folder, std::string_view error) {
  return fmt::format("failed to create config directory '{}': {}", folder.string(), error);
}

// Uses one fixed wording and drops the failure's own messages, whereas preparation_parse_error
// passes its strict_message on.
std::string unsupported_format_error(const fs::path& path, const ConfigParseFailure&) {
  return fmt::format("failed to parse existing config '{}': unsupported JSON/JSON5 format",
                     path.string());
}

std::string preparation_parse_error(const fs::path& path, const ConfigParseFailure& failure) {
  return config_parse_error(path.string(), failure.strict_message);
}

// The two remote texts differ only in which message of the failure they quote: json5_message for
// the savers and the skill switch, strict_message for the preparation.
std::string remote_json5_parse_error(const ConfigParseFailure& failure) {
  return "failed to parse remote tessoran config: " + failure.json5_message;
}

std::string remote_strict_parse_error(const ConfigParseFailure& failure) {
  return "failed to parse remote tessoran config: " + failure.strict_message;
}

// Called with remote false and the file path from the local write, and with remote true and an
// empty path from the remote write; the saver wording is the same in both cases.
std::string saver_serialize_error(const fs::path&, bool, std::string_view reason) {
  return fmt::format("failed to serialize config: {}", reason);
}

std::string preparation_serialize_error(const fs::path& path, bool remote,
                                        std::string_view reason) {
  if (remote) {
    return fmt::format("failed to serialize remote tessoran config: {}", reason);
  }
  return fmt::format("failed to serialize config '{}': {}", path.string(), reason);
}

std::string skill_serialize_error(const fs::path&, bool remote, std::string_view reason) {
  if (remote) {
    return fmt::format("failed to serialize remote config: {}", reason);
  }
  return fmt::format("failed to serialize Tessoran config: {}", reason);
}

std::string local_read_error(const fs::path& path, std::string_view error) {
  return fmt::format("failed to read config '{}': {}", path.string(), error);
}

// The edit and the checks around it, the same on both sides. True when the document is to be
// written.
Result<bool> apply_rule(TessoranConfig& config, const ConfigEdit& edit,
                        const ConfigWriteRule& rule) {
  // A non-object top level is settled before the edit runs: it is replaced by {}, ends the write
  // with the rule's text, or is passed to the edit untouched.
  if (!config.is_object()) {
    switch (rule.non_object) {
      case ConfigWriteRule::NonObject::replace:
        config = TessoranConfig::object();
        break;
      case ConfigWriteRule::NonObject::refuse:
        return fail(std::string(rule.non_object_error));
      case ConfigWriteRule::NonObject::keep:
        break;
    }
  }
  std::optional<TessoranConfig> before;
  // The copy is taken only when the rule asks for it; with no copy the result is always true.
  // Example: an edit that inserts a key already present with the same value leaves before equal to
  // config, so the answer is false and nothing is written.
  if (rule.only_when_changed) {
    before = config;
  }
  // A failed edit may already have changed the document in memory, but both callers return the
  // failure without serialising it.
  if (auto edited = edit(config); !edited) {
    return fail(edited.error());
  }
  return !before || *before != config;
}

}  // namespace

// Savers copy the existing file before the edit, turn a non-object top level into {}, and write
// even when the edit changed nothing.
const ConfigWriteRule kSaverWriteRule{
    .backup = ConfigWriteRule::Backup::before_edit,
    .non_object = ConfigWriteRule::NonObject::replace,
    .folder_error = saver_folder_error,
    .local_parse_error = unsupported_format_error,
    .remote_parse_error = remote_json5_parse_error,
    .serialize_error = saver_serialize_error,
    .local_write_error = config_write_error,
};

// Preparation copies only when a changed document will really be written, leaves a missing local
// file missing, and has no folder_error, so a folder that cannot be made goes on to the read.
const ConfigWriteRule kPreparationWriteRule{
    .backup = ConfigWriteRule::Backup::when_written,
    .non_object = ConfigWriteRule::NonObject::keep,
    .only_when_changed = true,
    .skip_missing_local_file = true,
    .folder_error = nullptr,
    .local_parse_error = preparation_parse_error,
    .remote_parse_error = remote_strict_parse_error,
    .serialize_error = preparation_serialize_error,
    .local_write_error = config_write_error,
};

// Skill switch never makes a copy, and it fails on a non-object top level instead of replacing it.
const ConfigWriteRule kSkillSwitchWriteRule{
    .backup = ConfigWriteRule::Backup::none,
    .non_object = ConfigWriteRule::NonObject::refuse,
    .non_object_error = "Tessoran config root must be an object",
    .folder_error = skill_folder_error,
    .local_parse_error = unsupported_format_error,
    .remote_parse_error = remote_json5_parse_error,
    .serialize_error = skill_serialize_error,
    .local_write_error = tessoran_config_write_error,
};

Result<ConfigWriteResult> write_local_config_file(const fs::path& config_path,
                                                  const ConfigEdit& edit,
                                                  const ConfigWriteRule& rule) {
  // Held until return, across the folder, the read, the backup and the replace, so local writers
  // in this process cannot interleave a read and a write.
  auto lock = config_write_lock();
  const fs::path folder = config_path.parent_path();
  // Without a folder_error this failure is dropped, and the read or the atomic replace meets the
  // problem with its own text.
  if (auto made = ensure_config_dir(folder); !made && rule.folder_error != nullptr) {
    return fail(rule.folder_error(folder, made.error()));
  }
  // The path is reported even when nothing is written or no file existed.
  ConfigWriteResult result{.config_path = utf8_lossy(config_path.string())};
  auto read = host::read_file(config_path);
  if (!read) {
    return fail(local_read_error(config_path, read.error()));
  }
  // An empty optional means the file does not exist, which is not a read failure; without
  // skip_missing_local_file the edit starts from an empty object.
  const std::optional<host::FileBytes>& file = *read;
  if (!file && rule.skip_missing_local_file) {
    return result;
  }
  TessoranConfig config = TessoranConfig::object();
  if (file) {
    // Checked before parsing, so bad bytes are reported as a read error naming this path rather
    // than as a parse failure.
    if (!is_valid_utf8(file->bytes)) {
      return fail(local_read_error(config_path, "file is not valid UTF-8"));
    }
    auto parsed = parse_config_document(file->bytes);
    if (!parsed) {
      return fail(rule.local_parse_error(config_path, parsed.error()));
    }
    config = std::move(*parsed);
  }

  // Copies the bytes already read, together with their status, not whatever the file holds now.
  // With no file there is no copy and backup_path stays empty.
  auto make_backup = [&]() -> Result<void> {
    if (!file) {
      return {};
    }
    auto copy = host::write_new_file_exclusively(
        folder,
        [seconds = unix_seconds_now()](int attempt) {
          return attempt == 1 ? fmt::format("tessoran.backup-{}.json", seconds)
                              : fmt::format("tessoran.backup-{}-{}.json", seconds, attempt);
        },
        file->bytes, file->status);
    if (!copy) {
      return fail(config_backup_error(config_path, copy.error().path, copy.error().error));
    }
    result.backup_path = utf8_lossy(copy->string());
    return {};
  };

  // A before-edit copy stays even when the edit then fails or changes nothing.
  if (rule.backup == ConfigWriteRule::Backup::before_edit) {
    if (auto made = make_backup(); !made) {
      return fail(made.error());
    }
  }
  auto write = apply_rule(config, edit, rule);
  if (!write) {
    return fail(write.error());
  }
  // The edit changed nothing under only_when_changed: success with written false and, for the
  // preparation, no copy made.
  if (!*write) {
    return result;
  }
  auto text = serialize_config_document(config);
  if (!text) {
    return fail(rule.serialize_error(config_path, false, text.error()));
  }
  // Made only after serialisation succeeded, so a document that cannot be serialised leaves no
  // copy behind.
  if (rule.backup == ConfigWriteRule::Backup::when_written) {
    if (auto made = make_backup(); !made) {
      return fail(made.error());
    }
  }
  text->push_back('\n');
  // If the replace fails, any copy made above remains on disk but its path is not returned.
  if (auto written = host::replace_file_atomically(config_path, *text); !written) {
    return fail(rule.local_write_error(config_path, written.error()));
  }
  result.written = true;
  return result;
}

// One mutex per normalised (host, port, user). Host and user are trimmed and the port is
// defaulted, so " h " without a port and "h" with the default port share one lock.
std::unique_lock<std::mutex> remote_config_write_lock(
    const records::RemoteTessoranConnectionRequest& connection) {
  using Key = std::tuple<std::string, std::uint16_t, std::string>;
  static std::mutex* const table_lock = new std::mutex;  // never destroyed: workers outlive main
  static auto* const locks = new std::map<Key, std::mutex>;
  std::mutex* lock = nullptr;
  {
    // The table lock covers only the lookup or insertion. std::map keeps its nodes in place, so
    // the pointer stays valid and the per-host mutex is locked outside the table lock.
    std::lock_guard guard(*table_lock);
    lock =
        &(*locks)[Key{std::string(trim_white_space(connection.host)), connection.port_or_default(),
                      std::string(trim_white_space(connection.username))}];
  }
  return std::unique_lock<std::mutex>(*lock);
}

Result<ConfigWriteResult> write_remote_config_document(
    const records::RemoteTessoranConnectionRequest& connection, const ConfigEdit& edit,
    const ConfigWriteRule& rule) {
  // Held across the remote read and write so that two writers in this process cannot both read the
  // same text and lose one edit.
  auto lock = remote_config_write_lock(connection);
  auto text = read_remote_config(connection);
  if (!text) {
    return fail(text.error());
  }
  // A missing remote file, which comes back as no text, is parsed from empty text instead of
  // failing here.
  auto parsed = parse_config_document(text->value_or(""));
  if (!parsed) {
    return fail(rule.remote_parse_error(parsed.error()));
  }
  TessoranConfig config = std::move(*parsed);
  auto write = apply_rule(config, edit, rule);
  if (!write) {
    return fail(write.error());
  }
  if (!*write) {
    // Nothing was sent to the host, so the usual remote location is reported as fixed text, with
    // no backup.
    return ConfigWriteResult{.config_path = "~/.tessoran/tessoran.json"};
  }
  auto serialized = serialize_config_document(config);
  if (!serialized) {
    // The remote side has no local path, so an empty one is passed together with remote true.
    return fail(rule.serialize_error({}, true, serialized.error()));
  }
  auto written = write_remote_config(connection, *serialized);
  if (!written) {
    return fail(written.error());
  }
  return ConfigWriteResult{.config_path = std::move(written->config_path),
                           .backup_path = std::move(written->backup_path),
                           .written = true};
}

}  // namespace studio::runtime
