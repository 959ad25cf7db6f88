#include "backups/backup_restore.hpp"

#include <algorithm>

#include "backups/backup_archive.hpp"
#include "backups/backup_assets.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_script.hpp"
#include "runtime/instance.hpp"

namespace studio::backups {

namespace {

constexpr std::string_view kNothingToRestore =
    "the selected backup content was not found in this archive";

std::vector<std::string> restore_asset_lines(const std::vector<BackupManifestRow>& rows) {
  std::vector<std::string> lines;
  for (const BackupManifestRow& row : rows) {
    lines.push_back(restore_asset_line(row));
  }
  return lines;
}

}  // namespace

std::vector<BackupManifestRow> restore_rows(const std::vector<BackupManifestRow>& rows,
                                            const std::vector<records::BackupComponent>& chosen) {
  std::vector<BackupManifestRow> kept;
  for (const BackupManifestRow& row : rows) {
    if (std::find(chosen.begin(), chosen.end(), row.component) != chosen.end()) {
      kept.push_back(row);
    }
  }
  return kept;
}

Result<records::RestoreTessoranBackupResponse> restore_local_backup(
    const App& app, const records::RestoreTessoranBackupRequest& request) {
  auto name = validate_backup_file_name(request.file_name);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto archive = local_archive_path(app, request.backup_scope, *name);
  if (!archive) {
    return fail(std::move(archive.error()));
  }
  auto manifest = read_local_backup_manifest(*archive);
  if (!manifest) {
    return fail(std::move(manifest.error()));
  }
  const auto chosen = normalize_backup_components(request.components);
  const auto rows = restore_rows(manifest_rows(*manifest), chosen);
  if (rows.empty()) {
    return fail(std::string(kNothingToRestore));
  }

  auto support =
      make_support_dir("tessoran-studio-restore-", "failed to create restore support directory");
  if (!support) {
    return fail(std::move(support.error()));
  }
  if (auto written =
          write_support_file(support->path() / "components.txt", component_words(chosen));
      !written) {
    return fail(std::move(written.error()));
  }
  if (auto written = write_support_file(support->path() / "assets.tsv", restore_asset_lines(rows));
      !written) {
    return fail(std::move(written.error()));
  }
  auto ran = run_backup_script(app, request.backup_scope, kRestoreScriptName, {archive->string()},
                               backup_script_env(support->path()));
  support->remove();
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  return records::RestoreTessoranBackupResponse{true, std::move(*name),
                                                "Backup restored successfully."};
}

Result<records::RestoreTessoranBackupResponse> restore_backup_task(
    const App& app, records::RestoreTessoranBackupRequest request) {
  return runtime::Instance::of(request.remote)
      .choose([&] { return restore_local_backup(app, request); },
              [](const runtime::Instance::Connection&)
                  -> Result<records::RestoreTessoranBackupResponse> {
                return fail("remote backups are not available yet");
              });
}

}  // namespace studio::backups
