#pragma once

// Reading the manifest of a backup archive with the `tar` program, without unpacking anything
// else. The backup scripts write the manifest as the first member, so the member listing is ended
// as soon as the manifest's line has arrived.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::backups {

// The manifest text of the archive at `archive` on this machine (decoded as UTF-8, bad bytes
// replaced): `tar -tzf <archive>` finds the member (find_manifest_entry), then
// `tar -xOf <archive> -- <member>` prints it; `tar.exe` on Windows. Both run from an argument
// vector, never through a shell. Fails with "failed to inspect backup archive '{}'[: {}]",
// "failed to locate backup manifest in '{}'" or "failed to extract backup manifest from
// '{}'[: {}]", the archive's path first, then the system's error or the program's joined output.
Result<std::string> read_local_backup_manifest(const std::filesystem::path& archive);

}  // namespace studio::backups
