#pragma once

// A backup of a remote instance: the script staged and run on the host, the archive left in the
// host's folder, and a copy of it (the local mirror) downloaded into the instance's local folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "backups/backup_records.hpp"
#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

// The archive path the backup script announced: the first line (not trimmed, carriage return
// before the line feed dropped) that begins "__BACKUP_FILE__" or "BACKUP_FILE=", its rest trimmed
// and stripped of double quotes at both ends. Nothing when there is no such line or the value is
// empty; later lines are not looked at.
std::optional<std::string> find_backup_file_marker(std::string_view output);

// Downloads the host's archive `remote_path` over SCP on the session into the scope's local
// folder under its own file name, in 8 KiB pieces. The mirror appears only when complete and
// replaces a file of that name then; a failed download leaves no partial file and an older mirror
// as it was. Answers the mirror's path. Fails with "invalid remote backup path '{}'", the file-name
// and folder texts, "failed to download remote backup '{}': {}", "failed to create local backup
// mirror '{}': {}" or "failed to write local backup mirror '{}': {}".
Result<std::filesystem::path> download_backup_mirror(
    const App& app, const ssh::SshSession& session, std::string_view remote_path,
    const std::optional<records::BackupScopeRequest>& scope);

// The backup of the instance `request.remote` reaches, on a main session of the long time-out:
// the rows of the host's home folder and configuration, the staged script run with /bin/bash,
// the staging folder removed whatever happens, the mirror when the script names its archive, and
// the answer naming the archive this run produced (the marker's when the host's folder lists it,
// else the newest new or changed one). Fails with the texts of the steps, "failed to create remote
// backup (exit code: {})[: {}]" (standard error only) or "backup completed but no new remote
// backup archive was found"; a failed mirror only changes the message.
Result<records::CreateTessoranBackupResponse> create_remote_backup(
    const App& app, const records::CreateTessoranBackupRequest& request);

}  // namespace studio::backups
