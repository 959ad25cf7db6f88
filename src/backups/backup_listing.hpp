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
#include "ssh/session.hpp"

namespace studio::backups {

using records::TessoranBackupItem;

// Sorts by createdAtMs, newest first; equal times by fileName descending, byte by byte (a name
// that begins a longer one comes after it). Stable.
void sort_backup_items(std::vector<TessoranBackupItem>& items);

// The archive a backup run produced: the newest item of `after` (sorted newest first) that
// `before` does not hold with the same name, size and time. Nothing when every archive was there
// already: the run made none.
std::optional<TessoranBackupItem> produced_archive(const std::vector<TessoranBackupItem>& before,
                                                   const std::vector<TessoranBackupItem>& after);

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

// The one command that lists the host's backup folder ($HOME/.tessoran/backups, made when
// missing): a line "name<TAB>path<TAB>mtime<TAB>size" per regular file ending in ".tar.gz", the
// time from GNU stat, else BSD stat, else 0. It exits non-zero, the host's error on standard
// error, when the folder cannot be made, entered or read.
std::string remote_listing_command();

// The archive of one listing line, without components: exactly four tab-separated fields, each
// trimmed; the time read as a finite decimal floating-point number of seconds, in milliseconds
// rounded half away from zero and held within 0 and the largest u64; the size unsigned digits with
// an optional "+". Nothing for any other line.
std::optional<TessoranBackupItem> parse_remote_backup_line(std::string_view line);

// The host folder's archives on the session, sorted, without components. Fails with the command's
// texts or "failed to list remote backups (exit code: {})[: {}]".
Result<std::vector<TessoranBackupItem>> scan_remote_backups(const ssh::SshSession& session);

// The host folder's archives with the components of their manifests, read one after the other on
// the listing's own session (40 s); an unreadable manifest leaves an archive without components.
Result<std::vector<TessoranBackupItem>> list_remote_backups(
    const records::RemoteTessoranConnectionRequest& connection);

// The work of list_tessoran_backups: the local folder of the scope without `remote`, else the
// host's folder.
Result<records::ListTessoranBackupsResponse> list_backups_task(
    const App& app, records::ListTessoranBackupsRequest request);

}  // namespace studio::backups
