#pragma once

// Reading the manifest of a backup archive with the `tar` program, without unpacking anything
// else. The backup scripts write the manifest as the first member, so the member listing is ended
// as soon as the manifest's line has arrived.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::backups {

// The manifest text of the archive at `archive` on this machine (decoded as UTF-8, bad bytes
// replaced): `tar -tzf <archive>` finds the member (find_manifest_entry), then
// `tar -xOf <archive> -- <member>` prints it; `tar.exe` on Windows. Both run from an argument
// vector, never through a shell. Fails with "failed to inspect backup archive '{}'[: {}]",
// "failed to locate backup manifest in '{}'" or "failed to extract backup manifest from
// '{}'[: {}]", the archive's path first, then the system's error or the program's joined output.
Result<std::string> read_local_backup_manifest(const std::filesystem::path& archive);

// The archive `file_name` of the host's backup folder as one shell word: the folder in double
// quotes (the remote shell expands $HOME), then the name single-quoted.
std::string host_folder_archive_word(std::string_view file_name);

// Any other archive path on the host as one shell word: single-quoted whole.
std::string remote_path_archive_word(std::string_view path);

// The manifest text of an archive on the host, exactly as printed, on the given session:
// `tar -tzf <word>`, then `tar -xOf <word> -- '<member>'`. Fails with the session's texts,
// "failed to inspect remote backup archive (exit code: {})[: {}]", "failed to locate backup
// manifest in remote archive" or "failed to extract remote backup manifest (exit code: {})[: {}]"
// (the trimmed standard error after the status).
Result<std::string> read_remote_backup_manifest(const ssh::SshSession& session,
                                                std::string_view archive_word);

// A session to the host for the archive named in a request.
struct HostArchive {
  std::string name;  // trimmed
  ssh::SshSession session;
};

// validate_backup_file_name of `requested` (before any connection is made), then a session of
// `timeout`; their texts unchanged.
Result<HostArchive> open_host_archive(const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view requested, std::chrono::nanoseconds timeout);

}  // namespace studio::backups
