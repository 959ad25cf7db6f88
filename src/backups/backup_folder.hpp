#pragma once

// Where backup archives live: on this machine one folder per instance under the application's
// data folder, named by the instance's scope word; on a remote host the one folder
// $HOME/.tessoran/backups that every instance there shares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

// The remote backup folder as answers show it.
inline constexpr std::string_view kRemoteBackupDirShown = "~/.tessoran/backups";

// The folder name of a scope: "shared" without a scope or for a blank id; otherwise the trimmed id
// with ASCII letters lower-cased, digits, "-" and "_" kept, every other character (one per code
// point) written as "-", and the "-" at both ends removed. Fails with "backup scope instanceId is
// invalid" when nothing is left.
Result<std::string> backup_scope_word(const std::optional<records::BackupScopeRequest>& scope);

// <app data folder>/backups/<scope word>, made (0700 where new, parents included) when missing.
// Fails with the scope word's text, "failed to resolve app local data directory: {}" when the
// application has no data folder, or "failed to create backup directory '{}': {}".
Result<std::filesystem::path> resolve_backup_dir(
    const App& app, const std::optional<records::BackupScopeRequest>& scope);

// The archive `file_name` (already checked by validate_backup_file_name) in the scope's folder,
// when its status can be read; otherwise "backup file '{}' was not found." with its full path.
// The folder's texts pass unchanged.
Result<std::filesystem::path> local_archive_path(
    const App& app, const std::optional<records::BackupScopeRequest>& scope,
    std::string_view file_name);

// An archive of the scope's folder named in a request.
struct LocalArchive {
  std::string name;  // trimmed
  std::filesystem::path path;
};

// validate_backup_file_name of `requested`, then local_archive_path; their texts unchanged.
Result<LocalArchive> find_local_archive(const App& app,
                                        const std::optional<records::BackupScopeRequest>& scope,
                                        std::string_view requested);

}  // namespace studio::backups
