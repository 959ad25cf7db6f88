/*
 * Records of the five backup commands and the word lists of their two enums. Each record has a
 * `record_name` and a `fields()` tuple that pairs every member with its camelCase name, in
 * declaration order. The requests share an optional remote connection and an optional backup
 * scope, and the archive commands add a file name. The responses carry the backup folder, archive
 * items, component lists and the messages that the backup work fills in. The two `WordList`
 * specialisations give the word of each enumerator of `BackupComponent` and `BackupArchiveSource`.
 */
#pragma once

// Records of the backup commands (list, create, inspect, restore, delete) and their two word lists.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

// A part of an instance's runtime state that a backup holds. Where the backup work fills in every
// part, it takes them in this order.
enum class BackupComponent { Config, Skills, Workspace, Sessions, Credentials };

// The five words are in the enumerators' order, one per enumerator, and the array size is fixed at
// 5. A new component therefore needs its word at the matching position and a larger array.
template <>
struct WordList<BackupComponent> {
  static constexpr std::array<std::string_view, 5> words{"config", "skills", "workspace",
                                                         "sessions", "credentials"};
};

// Where the archive of an inspect or restore lives.
enum class BackupArchiveSource { Local, Remote };

// "local" and "remote" are in the order of `Local` and `Remote`, so that each word sits at its
// enumerator's position.
template <>
struct WordList<BackupArchiveSource> {
  static constexpr std::array<std::string_view, 2> words{"local", "remote"};
};

// Names the instance whose backup folder on this machine is meant; a blank id is the shared folder,
// which the backup work decides, not the reader.
struct BackupScopeRequest {
  std::string instance_id;

  static constexpr std::string_view record_name = "BackupScopeRequest";
  // The tuple is built at compile time from `field(name, member pointer)`. Each record in this
  // file writes its own list this way, with one entry per member, and a renamed key changes only
  // the string.
  static constexpr auto fields() {
    return std::tuple{field("instanceId", &BackupScopeRequest::instance_id)};
  }
};

struct ListTessoranBackupsRequest {
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<BackupScopeRequest> backup_scope;

  static constexpr std::string_view record_name = "ListTessoranBackupsRequest";
  static constexpr auto fields() {
    using R = ListTessoranBackupsRequest;
    return std::tuple{field("remote", &R::remote), field("backupScope", &R::backup_scope)};
  }
};

// No components, or an empty list, means all five.
struct CreateTessoranBackupRequest {
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<BackupScopeRequest> backup_scope;
  // The header comment above says that absent and empty both mean all five components.
  std::optional<std::vector<BackupComponent>> components;

  static constexpr std::string_view record_name = "CreateTessoranBackupRequest";
  static constexpr auto fields() {
    using R = CreateTessoranBackupRequest;
    return std::tuple{field("remote", &R::remote), field("backupScope", &R::backup_scope),
                      field("components", &R::components)};
  }
};

// `fileName` is any text here; the backup work trims it and refuses names that could leave the
// backup folder.
struct InspectTessoranBackupRequest {
  std::string file_name;
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<BackupScopeRequest> backup_scope;
  std::optional<BackupArchiveSource> archive_source;

  static constexpr std::string_view record_name = "InspectTessoranBackupRequest";
  static constexpr auto fields() {
    using R = InspectTessoranBackupRequest;
    return std::tuple{field("fileName", &R::file_name), field("remote", &R::remote),
                      field("backupScope", &R::backup_scope),
                      field("archiveSource", &R::archive_source)};
  }
};

struct RestoreTessoranBackupRequest {
  // The text is passed on untouched to `find_local_archive` or `open_host_archive`, and only those
  // calls trim and validate it. The response reports the name they give back, not this raw text.
  std::string file_name;
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<BackupScopeRequest> backup_scope;
  // This is read only when `remote` is set. With `Local`, this machine's archive is uploaded to
  // the host first. Absent compares unequal to `Local`, so absent means the archive in the host's
  // own folder.
  std::optional<BackupArchiveSource> archive_source;
  // `normalize_backup_components` turns this into the chosen list. `restore_rows` then keeps only
  // the manifest rows of those components, and the restore fails when none are left.
  std::optional<std::vector<BackupComponent>> components;

  static constexpr std::string_view record_name = "RestoreTessoranBackupRequest";
  static constexpr auto fields() {
    using R = RestoreTessoranBackupRequest;
    return std::tuple{field("fileName", &R::file_name), field("remote", &R::remote),
                      field("backupScope", &R::backup_scope),
                      field("archiveSource", &R::archive_source),
                      field("components", &R::components)};
  }
};

struct DeleteTessoranBackupRequest {
  std::string file_name;
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<BackupScopeRequest> backup_scope;

  static constexpr std::string_view record_name = "DeleteTessoranBackupRequest";
  static constexpr auto fields() {
    using R = DeleteTessoranBackupRequest;
    return std::tuple{field("fileName", &R::file_name), field("remote", &R::remote),
                      field("backupScope", &R::backup_scope)};
  }
};

// One backup archive.
struct TessoranBackupItem {
  std::string file_name;
  std::string file_path;
  std::uint64_t created_at_ms = 0;
  std::uint64_t size_bytes = 0;
  // This is the same component type as the manifest rows use, so an archive item lists the
  // components its manifest names.
  std::vector<BackupComponent> available_components;

  static constexpr std::string_view record_name = "TessoranBackupItem";
  static constexpr auto fields() {
    using R = TessoranBackupItem;
    return std::tuple{field("fileName", &R::file_name), field("filePath", &R::file_path),
                      field("createdAtMs", &R::created_at_ms), field("sizeBytes", &R::size_bytes),
                      field("availableComponents", &R::available_components)};
  }
};

struct ListTessoranBackupsResponse {
  std::string backup_dir;
  std::vector<TessoranBackupItem> backups;

  static constexpr std::string_view record_name = "ListTessoranBackupsResponse";
  static constexpr auto fields() {
    using R = ListTessoranBackupsResponse;
    return std::tuple{field("backupDir", &R::backup_dir), field("backups", &R::backups)};
  }
};

struct CreateTessoranBackupResponse {
  std::string backup_dir;
  TessoranBackupItem backup;
  std::string message;
  // This is optional, so a create can answer without a mirror path.
  std::optional<std::string> local_mirror_path;

  static constexpr std::string_view record_name = "CreateTessoranBackupResponse";
  static constexpr auto fields() {
    using R = CreateTessoranBackupResponse;
    return std::tuple{field("backupDir", &R::backup_dir), field("backup", &R::backup),
                      field("message", &R::message),
                      field("localMirrorPath", &R::local_mirror_path)};
  }
};

struct InspectTessoranBackupResponse {
  std::string file_name;
  std::vector<BackupComponent> available_components;

  static constexpr std::string_view record_name = "InspectTessoranBackupResponse";
  static constexpr auto fields() {
    using R = InspectTessoranBackupResponse;
    return std::tuple{field("fileName", &R::file_name),
                      field("availableComponents", &R::available_components)};
  }
};

struct RestoreTessoranBackupResponse {
  // Both restore paths build this record with `true`. A failed restore comes back as the error of
  // the `Result`, so the record never carries `false` from them.
  bool success = true;
  std::string restored_file_name;
  std::string message;

  static constexpr std::string_view record_name = "RestoreTessoranBackupResponse";
  static constexpr auto fields() {
    using R = RestoreTessoranBackupResponse;
    return std::tuple{field("success", &R::success),
                      field("restoredFileName", &R::restored_file_name),
                      field("message", &R::message)};
  }
};

struct DeleteTessoranBackupResponse {
  // This defaults to `true`, like the restore response.
  bool success = true;
  std::string deleted_file_name;
  std::string message;

  static constexpr std::string_view record_name = "DeleteTessoranBackupResponse";
  static constexpr auto fields() {
    using R = DeleteTessoranBackupResponse;
    return std::tuple{field("success", &R::success),
                      field("deletedFileName", &R::deleted_file_name),
                      field("message", &R::message)};
  }
};

}  // namespace studio::records
