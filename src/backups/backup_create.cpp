/*
 * Makes a backup of this machine's runtime, or of a remote one, and reports which archive the run
 * made. create_local_backup first resolves the scope's folder and reads this machine's
 * configuration document. It turns the collected asset rows into lines and writes them with the
 * component words into a temporary support folder. It then lists the folder's archives, runs the
 * backup script pointed at the support folder, removes that folder and lists again. The archive
 * present only in the second listing is the answer. create_backup_task sends a request with a
 * remote connection to create_remote_backup and every other request down the local path.
 */
#include "backups/backup_create.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backups/backup_archive.hpp"
#include "backups/backup_assets.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_listing.hpp"
#include "backups/backup_manifest.hpp"
#include "backups/backup_script.hpp"
#include "backups/remote_backup.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "runtime/config_document.hpp"
#include "runtime/instance.hpp"

namespace studio::backups {

namespace {

// The configuration document of this machine for the workspace settings; no file is no document.
Result<std::optional<nlohmann::json>> read_backup_config() {
  // An unresolvable path fails, while a path with no file behind it gives an empty document
  // further down.
  auto path = runtime::local_config_path();
  if (!path) {
    return fail(std::move(path.error()));
  }
  // Every read failure is worded the same way with the path, so the caller sees which file could
  // not be read.
  auto read_failed = [&](std::string_view cause) {
    return fail(fmt::format("failed to read Tessoran config '{}': {}", path->string(), cause));
  };
  auto file = host::read_file(*path);
  if (!file) {
    return read_failed(file.error());
  }
  // A successful read with no file means the file is absent: the backup goes on with no
  // configuration rather than failing.
  if (!*file) {
    return std::optional<nlohmann::json>();
  }
  // The bytes are checked as UTF-8 before parsing, so an encoding fault gets its own text rather
  // than the parser's.
  if (!is_valid_utf8((*file)->bytes)) {
    return read_failed("stream did not contain valid UTF-8");
  }
  return parse_backup_config_text((*file)->bytes);
}

}  // namespace

Result<records::CreateTessoranBackupResponse> create_local_backup(
    const App& app, const std::optional<records::BackupScopeRequest>& scope,
    const std::optional<std::vector<records::BackupComponent>>& requested) {
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) {
    return fail(std::move(dir.error()));
  }
  // Normalized once and used both for the asset rows and for the component words in the support
  // files, so the two agree.
  const auto components = normalize_backup_components(requested);
  auto home = runtime::local_home_dir();
  if (!home) {
    return fail(std::move(home.error()));
  }
  auto document = read_backup_config();
  if (!document) {
    return fail(std::move(document.error()));
  }
  std::vector<std::string> asset_lines;
  for (const BackupAssetRow& row : collect_backup_assets(home->string(), *document, components)) {
    asset_lines.push_back(backup_asset_line(row));
  }

  auto support = write_support_files(fmt::format("tessoran-studio-backup-{}-", kBackupScriptName),
                                     "failed to create backup support directory",
                                     component_words(components), asset_lines);
  if (!support) {
    return fail(std::move(support.error()));
  }
  // This listing must be taken before the script runs; it is what lets the produced archive be
  // told apart from archives already in the folder.
  auto before = scan_local_backups(*dir);
  if (!before) {
    return fail(std::move(before.error()));
  }
  auto ran =
      run_backup_script(app, scope, kBackupScriptName, {}, backup_script_env(support->path()));
  // The support folder is removed before the run's result is checked, so it is gone whether or not
  // the script failed.
  support->remove();
  if (!ran) {
    return fail(std::move(ran.error()));
  }

  auto after = scan_local_backups(*dir);
  if (!after) {
    return fail(std::move(after.error()));
  }
  // The two listings are compared by name, size and time, so an archive rewritten under an
  // existing name still counts as new when its size or time changed.
  auto produced = produced_archive(*before, *after);
  if (!produced) {
    return fail("backup script completed but no new backup archive was found");
  }
  // A manifest that cannot be read is not an error here: the item keeps the components the scan
  // gave it.
  if (auto manifest = read_local_backup_manifest(produced->file_path)) {
    produced->available_components = manifest_components(*manifest);
  }
  return records::CreateTessoranBackupResponse{dir->string(), std::move(*produced),
                                               "Backup completed successfully.", std::nullopt};
}

Result<records::CreateTessoranBackupResponse> create_backup_task(
    const App& app, records::CreateTessoranBackupRequest request) {
  return runtime::Instance::of(request.remote)
      .choose(
          [&] { return create_local_backup(app, request.backup_scope, request.components); },
          [&](const runtime::Instance::Connection&) { return create_remote_backup(app, request); });
}

}  // namespace studio::backups
