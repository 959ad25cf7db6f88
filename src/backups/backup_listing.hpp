#pragma once

// The archives of a backup folder as the interface lists them: newest first, each with the
// components its manifest names.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

using records::TessoranBackupItem;

// Sorts by createdAtMs, newest first; equal times by fileName descending, byte by byte (a name
// that begins a longer one comes after it). Stable.
void sort_backup_items(std::vector<TessoranBackupItem>& items);

// The archive at `path` without its components: nothing unless its name ends with ".tar.gz" and
// its status (links followed) can be read. createdAtMs is the modification time in whole
// milliseconds (0 before 1970).
std::optional<TessoranBackupItem> stat_local_backup_entry(const std::filesystem::path& path);

// The regular files of `dir` (links followed) that stat_local_backup_entry takes, sorted, without
// components. Fails with "failed to read backup directory '{}': {}".
Result<std::vector<TessoranBackupItem>> scan_local_backups(const std::filesystem::path& dir);

struct LocalBackups {
  std::filesystem::path dir;
  std::vector<TessoranBackupItem> items;
};

// The scope's folder (resolve_backup_dir, texts unchanged) and its archives with the components of
// their manifests; an archive whose manifest cannot be read is listed with none.
Result<LocalBackups> list_local_backups(const App& app,
                                        const std::optional<records::BackupScopeRequest>& scope);

// The work of list_tessoran_backups: the local folder of the scope without `remote`, else the
// host's folder.
Result<records::ListTessoranBackupsResponse> list_backups_task(
    const App& app, records::ListTessoranBackupsRequest request);

}  // namespace studio::backups
