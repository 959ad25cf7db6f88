#include "backups/backup_listing.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backups/backup_archive.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "host/files.hpp"
#include "runtime/instance.hpp"

namespace studio::backups {

void sort_backup_items(std::vector<TessoranBackupItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const TessoranBackupItem& a, const TessoranBackupItem& b) {
                     if (a.created_at_ms != b.created_at_ms) {
                       return a.created_at_ms > b.created_at_ms;
                     }
                     return a.file_name > b.file_name;
                   });
}

std::optional<TessoranBackupItem> stat_local_backup_entry(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (!name.ends_with(".tar.gz")) {
    return std::nullopt;
  }
  auto status = host::file_status(path);
  if (!status) {
    return std::nullopt;
  }
  TessoranBackupItem item;
  item.file_name = std::move(name);
  item.file_path = path.string();
  item.created_at_ms =
      status->modified_ns < 0 ? 0 : static_cast<std::uint64_t>(status->modified_ns / 1'000'000);
  item.size_bytes = status->size;
  return item;
}

Result<std::vector<TessoranBackupItem>> scan_local_backups(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(dir, ec);
  if (ec) {
    return fail(
        fmt::format("failed to read backup directory '{}': {}", dir.string(), ec.message()));
  }
  std::vector<TessoranBackupItem> items;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) {
      break;
    }
    std::error_code type_ec;
    if (!entries->is_regular_file(type_ec)) {
      continue;
    }
    if (auto item = stat_local_backup_entry(entries->path())) {
      items.push_back(std::move(*item));
    }
  }
  sort_backup_items(items);
  return items;
}

Result<LocalBackups> list_local_backups(const App& app,
                                        const std::optional<records::BackupScopeRequest>& scope) {
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) {
    return fail(std::move(dir.error()));
  }
  auto items = scan_local_backups(*dir);
  if (!items) {
    return fail(std::move(items.error()));
  }
  for (TessoranBackupItem& item : *items) {
    if (auto manifest = read_local_backup_manifest(item.file_path)) {
      item.available_components = manifest_components(*manifest);
    }
  }
  return LocalBackups{std::move(*dir), std::move(*items)};
}

Result<records::ListTessoranBackupsResponse> list_backups_task(
    const App& app, records::ListTessoranBackupsRequest request) {
  return runtime::Instance::of(request.remote)
      .choose(
          [&]() -> Result<records::ListTessoranBackupsResponse> {
            auto listed = list_local_backups(app, request.backup_scope);
            if (!listed) {
              return fail(std::move(listed.error()));
            }
            return records::ListTessoranBackupsResponse{listed->dir.string(),
                                                        std::move(listed->items)};
          },
          [](const runtime::Instance::Connection&) -> Result<records::ListTessoranBackupsResponse> {
            return fail("remote backups are not available yet");
          });
}

}  // namespace studio::backups
