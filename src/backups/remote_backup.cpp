/*
 * Runs a backup on an instance's remote host and, when the script names its archive, copies that
 * archive into a local folder. create_remote_backup opens the session and reads the host's home
 * and configuration. It builds the asset lines, lists the host's backup folder, and stages and
 * runs the script. It then reads the script's output for the archive marker. A second listing
 * names the archive this run produced, either by the marker or by comparison with the first
 * listing. A failed local copy is folded into the message and never fails the backup.
 */
#include "backups/remote_backup.hpp"

#include <fmt/format.h>

#include <array>

#include "backups/backup_archive.hpp"
#include "backups/backup_assets.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_listing.hpp"
#include "backups/backup_manifest.hpp"
#include "backups/backup_script.hpp"
#include "common/text.hpp"
#include "host/files.hpp"
#include "runtime/remote_config.hpp"
#include "runtime/remote_staging.hpp"
#include "ssh/command.hpp"
#include "ssh/scp.hpp"

namespace studio::backups {

namespace {

// Size of the stack buffer each SCP read fills, so the archive is copied 8 KiB at a time and never
// held whole in memory.
constexpr std::size_t kPiece = 8 * 1024;

// The last part of a remote path ("/" and "\" separate; one at the very end is ignored), or
// nothing for an empty path, "/" or a last part "..".
std::optional<std::string> last_path_part(std::string_view path) {
  // Only one trailing separator is dropped: "/a/b/" gives "b", but "/a/b//" leaves an empty last
  // part and gives nothing.
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
    path.remove_suffix(1);
  }
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Rejecting ".." keeps the local name from being a parent-folder step; the caller still passes
  // the part through validate_backup_file_name.
  if (name.empty() || name == "..") {
    return std::nullopt;
  }
  return std::string(name);
}

std::string trim_quotes(std::string_view value) {
  value = trim_white_space(value);
  // Every leading and trailing quote goes, not just one pair: `""x""` gives `x`. Trimming comes
  // first, so spaces inside the quotes stay: `" x "` gives ` x `.
  while (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
  }
  while (!value.empty() && value.back() == '"') {
    value.remove_suffix(1);
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> find_backup_file_marker(std::string_view output) {
  // Both markers are tried on each line in turn, and the first line that matches either one
  // decides the result.
  for (std::string_view line : collect_text_lines(output)) {
    for (std::string_view marker :
         {std::string_view("__BACKUP_FILE__"), std::string_view("BACKUP_FILE=")}) {
      if (line.starts_with(marker)) {
        std::string value = trim_quotes(line.substr(marker.size()));
        if (value.empty()) {
          // An empty value ends the search with nothing; a later line with a usable value is not
          // reached.
          return std::nullopt;
        }
        return value;
      }
    }
  }
  return std::nullopt;
}

Result<std::filesystem::path> download_backup_mirror(
    const App& app, const ssh::SshSession& session, std::string_view remote_path,
    const std::optional<records::BackupScopeRequest>& scope) {
  auto part = last_path_part(remote_path);
  if (!part) {
    return fail(fmt::format("invalid remote backup path '{}'", remote_path));
  }
  auto name = validate_backup_file_name(*part);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) {
    return fail(std::move(dir.error()));
  }
  const std::filesystem::path mirror = *dir / *name;
  // The download is opened before the local file is created, so an unreachable remote archive
  // leaves nothing local.
  auto download = ssh::open_scp_download(session, remote_path);
  if (!download) {
    return fail(
        fmt::format("failed to download remote backup '{}': {}", remote_path, download.error()));
  }
  // Permission bits 0600 give only the owner read and write access to the mirror.
  auto file = host::PendingFile::create(mirror, 0600);
  if (!file) {
    return fail(fmt::format("failed to create local backup mirror '{}': {}", mirror.string(),
                            file.error()));
  }
  // Read, write and commit failures all share this one message, which names the mirror path.
  auto write_failed = [&](std::string_view cause) {
    return fail(
        fmt::format("failed to write local backup mirror '{}': {}", mirror.string(), cause));
  };
  std::array<char, kPiece> buffer{};
  for (;;) {
    // A read answers the number of bytes it got, and zero marks the end of the download.
    auto n = download->read(buffer);
    if (!n) {
      return write_failed(n.error());
    }
    if (*n == 0) {
      break;
    }
    // Only the bytes just read are written: a last read of 3000 bytes writes 3000, not the
    // 8192-byte buffer.
    if (auto written = file->write({buffer.data(), *n}); !written) {
      return write_failed(written.error());
    }
  }
  if (auto committed = file->commit(); !committed) {
    return write_failed(committed.error());
  }
  return mirror;
}

Result<records::CreateTessoranBackupResponse> create_remote_backup(
    const App& app, const records::CreateTessoranBackupRequest& request) {
  // The request must arrive with `remote` set, because it is dereferenced here.
  const records::RemoteTessoranConnectionRequest& connection = *request.remote;
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto home = ssh::resolve_remote_home(connection);
  if (!home) {
    return fail(std::move(home.error()));
  }
  auto config_text = runtime::read_remote_config(connection);
  if (!config_text) {
    return fail(std::move(config_text.error()));
  }
  std::optional<nlohmann::json> document;
  // A host without a configuration leaves `document` empty, and the assets are then collected
  // without it.
  if (*config_text) {
    document = parse_backup_config_text(**config_text);
  }
  const auto components = normalize_backup_components(request.components);
  std::vector<std::string> asset_lines;
  for (const BackupAssetRow& row : collect_backup_assets(*home, document, components)) {
    asset_lines.push_back(backup_asset_line(row));
  }

  // What the host's folder held before, to tell this run's archive from the others.
  auto before = scan_remote_backups(*session);
  if (!before) {
    return fail(std::move(before.error()));
  }
  auto staging =
      stage_remote_backup_script(app, *session, kBackupScriptName, components, asset_lines);
  if (!staging) {
    return fail(std::move(staging.error()));
  }
  auto ran = ssh::run_remote_command(*session, remote_backup_script_command(*staging, true));
  // Staging is removed before the run's result is checked, so the folder goes whether the run
  // failed, exited non-zero or succeeded; the removal's own outcome is not checked.
  runtime::remove_remote_staging(*session, staging->folder);
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  if (ran->exit_status != 0) {
    return fail(ssh::remote_failure_text("failed to create remote backup", *ran));
  }

  const std::optional<std::string> marker = find_backup_file_marker(ran->stdout_text);
  // The outer optional says whether a download was tried, and the inner Result holds its outcome.
  std::optional<Result<std::filesystem::path>> mirror;
  if (marker) {
    mirror = download_backup_mirror(app, *session, *marker, request.backup_scope);
  }

  // Listed after the run and the download, so the comparison with `before` sees this run's
  // archive.
  auto after = scan_remote_backups(*session);
  if (!after) {
    return fail(std::move(after.error()));
  }
  std::optional<TessoranBackupItem> produced;
  for (const TessoranBackupItem& item : *after) {
    // Exact text match between the marker and a listed path; a marker the listing lacks falls
    // through to the comparison below.
    if (marker && item.file_path == *marker) {
      produced = item;
      break;
    }
  }
  if (!produced) {
    produced = produced_archive(*before, *after);
  }
  if (!produced) {
    return fail("backup completed but no new remote backup archive was found");
  }
  // An unreadable manifest is skipped, and the item keeps the components the listing gave it.
  if (auto manifest =
          read_remote_backup_manifest(*session, remote_path_archive_word(produced->file_path))) {
    produced->available_components = manifest_components(*manifest);
  }

  records::CreateTessoranBackupResponse answer{
      std::string(kRemoteBackupDirShown), std::move(*produced),
      "Remote backup completed successfully.", std::nullopt};
  // No marker keeps the plain message; a failed download adds its error; a saved mirror adds its
  // path.
  if (mirror && !*mirror) {
    answer.message = fmt::format(
        "Remote backup completed successfully, but downloading the local mirror failed: {}",
        mirror->error());
  } else if (mirror) {
    answer.local_mirror_path = (*mirror)->string();
    answer.message = fmt::format("Remote backup completed successfully. Local mirror saved to: {}",
                                 *answer.local_mirror_path);
  }
  return answer;
}

}  // namespace studio::backups
