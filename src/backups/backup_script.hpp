#pragma once

// The program's side of the backup and restore scripts: the two support files and their
// variables, where a script is found, and how it runs on this machine.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"
#include "host/host.hpp"
#include "runtime/step_scripts.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

inline constexpr std::string_view kBackupScriptName = "backup_tessoran";
inline constexpr std::string_view kRestoreScriptName = "restore_tessoran";

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The lines joined by line feeds with one more at the end, written whole (a new file is 0600).
// Fails with "failed to write support file '{}': {}".
Result<void> write_support_file(const std::filesystem::path& path,
                                const std::vector<std::string>& lines);

// A new private folder (0700) `<temporary folder>/<prefix>XXXXXX` holding components.txt and
// assets.tsv with the given lines, removed with everything in it when the object goes. Fails with
// `failure_head` + " '{}': {}" (the folder's pattern, the system's error) or write_support_file's
// text.
Result<runtime::StagingFolder> write_support_files(std::string_view prefix,
                                                   std::string_view failure_head,
                                                   const std::vector<std::string>& components,
                                                   const std::vector<std::string>& asset_lines);

// TESSORAN_BACKUP_COMPONENTS_FILE = <folder>/components.txt and TESSORAN_BACKUP_ASSETS_FILE =
// <folder>/assets.tsv.
EnvPairs backup_script_env(const std::filesystem::path& support_dir);

// scripts/backup_restore/<target word>/<name>.<ps1 for "windows", else sh> of the resource
// folder, when it exists.
std::optional<std::filesystem::path> backup_script_path(const App& app,
                                                        std::string_view target_word,
                                                        std::string_view script_name);

// The child that runs a backup or restore script on a machine of `system_word`: on Windows
// `powershell -NoProfile -ExecutionPolicy Bypass -File <script> <args…>` with PATH =
// `child_path` when given; elsewhere `sh <script> <args…>`. The environment gets BACKUP_DIR and
// `env` on top of the program's own.
host::ProcessSpec backup_script_process(std::string_view system_word,
                                        const std::filesystem::path& script,
                                        const std::vector<std::string>& args,
                                        const std::filesystem::path& backup_dir,
                                        const EnvPairs& env,
                                        const std::optional<std::string>& child_path);

// Runs the script of this machine's system word for the scope's folder (resolve_backup_dir) and
// answers its joined output (both streams decoded, trimmed, standard output first). Fails with the
// folder's texts, "missing backup/restore script '{}' for target '{}'", "failed to run backup
// script '{}': {}", or "backup/restore script '{}' failed (exit code: {})[. {output}]".
Result<std::string> run_backup_script(const App& app,
                                      const std::optional<records::BackupScopeRequest>& scope,
                                      std::string_view script_name,
                                      const std::vector<std::string>& args, const EnvPairs& env);

// What a remote staging left on the host: the private folder (the caller removes it) and the
// staged script's path.
struct RemoteBackupStaging {
  std::string folder;
  std::string script;
};

// Stages the "linux" script `script_name` (for every host, macOS included) with components.txt
// and assets.tsv in one command into a folder that `mktemp -d` makes from
// "/tmp/tessoran-studio-backup-<millis>-XXXXXX"; the script's line endings normalised; each file
// ends with one line feed. A staging that fails removes the folder. Fails with the session's texts,
// "failed to create remote backup staging directory (exit code: {})[: {}]", "missing backup/restore
// script '{}' for target 'linux'", "failed to read backup script '{}': {}" or "failed to stage
// remote backup script '{}' (exit code: {})[: {}]".
Result<RemoteBackupStaging> stage_remote_backup_script(
    const App& app, const ssh::SshSession& session, std::string_view script_name,
    const std::vector<records::BackupComponent>& components,
    const std::vector<std::string>& asset_lines);

// The command that runs a staged script with its support files on the host:
// [BACKUP_DIR="$HOME/.tessoran/backups" ]TESSORAN_BACKUP_COMPONENTS_FILE='<folder>/components.txt'
// TESSORAN_BACKUP_ASSETS_FILE='<folder>/assets.tsv' /bin/bash '<script>'[ <archive word>].
std::string remote_backup_script_command(const RemoteBackupStaging& staging, bool with_backup_dir,
                                         std::string_view archive_word = {});

}  // namespace studio::backups
