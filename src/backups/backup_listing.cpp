/*
 * Lists the archives of a backup folder, on this machine or on a remote host, as items sorted
 * newest first. Locally, scan_local_backups walks the folder and stat_local_backup_entry turns
 * each regular .tar.gz file into an item. Remotely, one shell command prints a tab-separated line
 * per archive and parse_remote_backup_line turns each line into an item. Both scans sort with
 * sort_backup_items and leave components empty; the list_ functions then read each archive's
 * manifest to fill them. produced_archive compares two scans of one folder to find what a backup
 * run added.
 */
#include "backups/backup_listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "backups/backup_archive.hpp"
#include "backups/backup_folder.hpp"
#include "backups/backup_manifest.hpp"
#include "common/text.hpp"
#include "host/files.hpp"
#include "runtime/instance.hpp"
#include "ssh/command.hpp"

namespace studio::backups {

void sort_backup_items(std::vector<TessoranBackupItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const TessoranBackupItem& a, const TessoranBackupItem& b) {
                     // Ties on time fall back to the name, both descending, so the order does not
                     // depend on the order in which the folder was read.
                     if (a.created_at_ms != b.created_at_ms) {
                       return a.created_at_ms > b.created_at_ms;
                     }
                     return a.file_name > b.file_name;
                   });
}

std::optional<TessoranBackupItem> produced_archive(const std::vector<TessoranBackupItem>& before,
                                                   const std::vector<TessoranBackupItem>& after) {
  // after is already sorted newest first, so the first unknown item is the newest new one.
  for (const TessoranBackupItem& item : after) {
    // An item counts as known only when name, size and time all match, so a file rewritten under
    // the same name with a new size or time counts as new. The search compares every pair,
    // quadratic in the folder's size.
    const bool known =
        std::any_of(before.begin(), before.end(), [&](const TessoranBackupItem& old) {
          return old.file_name == item.file_name && old.size_bytes == item.size_bytes &&
                 old.created_at_ms == item.created_at_ms;
        });
    if (!known) {
      return item;
    }
  }
  return std::nullopt;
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
  // modified_ns is in nanoseconds and the division truncates: 1,700,000,000,123,456,789 ns gives
  // 1,700,000,000,123 ms. A negative time becomes 0 rather than wrapping in the unsigned cast.
  item.created_at_ms =
      status->modified_ns < 0 ? 0 : static_cast<std::uint64_t>(status->modified_ns / 1'000'000);
  item.size_bytes = status->size;
  return item;
}

Result<std::vector<TessoranBackupItem>> scan_local_backups(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error_code overloads keep filesystem failures from throwing; only a failure to open the
  // folder fails the call.
  std::filesystem::directory_iterator entries(dir, ec);
  if (ec) {
    return fail(
        fmt::format("failed to read backup directory '{}': {}", dir.string(), ec.message()));
  }
  std::vector<TessoranBackupItem> items;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    // An error while advancing stops the scan but keeps what was read so far, rather than failing
    // the whole listing.
    if (ec) {
      break;
    }
    std::error_code type_ec;
    // An entry whose type cannot be read counts as not a regular file and is skipped.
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
    // A manifest that cannot be read is ignored for that item alone, so one damaged archive does
    // not hide the others.
    if (auto manifest = read_local_backup_manifest(item.file_path)) {
      item.available_components = manifest_components(*manifest);
    }
  }
  return LocalBackups{std::move(*dir), std::move(*items)};
}

std::string remote_listing_command() {
  // A folder that cannot be made, entered or read fails with the host's own text: a glob over a
  // folder the user may not read expands to nothing, which would list as no backups at all.
  return "BACKUP_DIR=\"$HOME/.tessoran/backups\"; mkdir -p \"$BACKUP_DIR\" || exit $?; "
         "(cd \"$BACKUP_DIR\" && ls) >/dev/null || exit $?; for file in "
         "\"$BACKUP_DIR\"/*.tar.gz; do [ -f \"$file\" ] || continue; name=$(basename \"$file\"); "
         "mtime=$(stat -c %Y \"$file\" 2>/dev/null || stat -f %m \"$file\" 2>/dev/null || echo 0); "
         "size=$(wc -c < \"$file\" 2>/dev/null | tr -d '[:space:]'); printf '%s\\t%s\\t%s\\t%s\\n' "
         "\"$name\" \"$file\" \"$mtime\" \"$size\"; done";
}

std::optional<TessoranBackupItem> parse_remote_backup_line(std::string_view line) {
  // A name or path holding a tab gives more than four fields, so that line is dropped.
  std::vector<std::string_view> fields = split_fields(line, '\t');
  if (fields.size() != 4) {
    return std::nullopt;
  }
  for (std::string_view& field : fields) {
    field = trim_white_space(field);
  }
  std::string_view seconds_text = fields[2];
  // A leading '+' is removed by hand because from_chars does not accept one.
  if (seconds_text.starts_with('+')) {
    seconds_text.remove_prefix(1);
  }
  double seconds = 0;
  auto [seconds_end, seconds_error] =
      std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), seconds);
  // The whole field must parse, so "12abc" is refused, as is an empty field.
  if (seconds_text.empty() || seconds_error != std::errc() ||
      seconds_end != seconds_text.data() + seconds_text.size() || !std::isfinite(seconds)) {
    // from_chars also reads "inf" and "nan", which no stat prints.
    return std::nullopt;
  }
  std::string_view size_text = fields[3];
  if (size_text.starts_with('+')) {
    size_text.remove_prefix(1);
  }
  std::uint64_t size = 0;
  auto [size_end, size_error] =
      std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  // After one '+' is removed, a second one ("++5") or a minus sign is refused explicitly.
  if (size_text.empty() || size_text.front() == '+' || size_text.front() == '-' ||
      size_error != std::errc() || size_end != size_text.data() + size_text.size()) {
    return std::nullopt;
  }
  // Seconds may carry a fraction: 1.2345 s is 1234.5 ms, which std::round takes away from zero to
  // 1235.
  const double millis = std::round(seconds * 1000.0);
  TessoranBackupItem item;
  item.file_name = std::string(fields[0]);
  item.file_path = std::string(fields[1]);
  // The clamp keeps the cast in range: 2^64 is the first double above the u64 range, and zero or
  // negative times become 0.
  if (millis <= 0) {
    item.created_at_ms = 0;
  } else if (millis >= 18446744073709551616.0) {
    item.created_at_ms = std::numeric_limits<std::uint64_t>::max();
  } else {
    item.created_at_ms = static_cast<std::uint64_t>(millis);
  }
  item.size_bytes = size;
  return item;
}

Result<std::vector<TessoranBackupItem>> scan_remote_backups(const ssh::SshSession& session) {
  auto listed = ssh::run_remote_command(session, remote_listing_command());
  if (!listed) {
    return fail(std::move(listed.error()));
  }
  // A non-zero exit, such as a folder that cannot be read, fails the listing instead of showing it
  // empty.
  if (listed->exit_status != 0) {
    return fail(ssh::remote_failure_text("failed to list remote backups", *listed));
  }
  std::vector<TessoranBackupItem> items;
  // Lines that do not parse, including any other output the shell prints, are skipped.
  for (std::string_view line : collect_text_lines(listed->stdout_text)) {
    if (auto item = parse_remote_backup_line(line)) {
      items.push_back(std::move(*item));
    }
  }
  sort_backup_items(items);
  return items;
}

Result<std::vector<TessoranBackupItem>> list_remote_backups(
    const records::RemoteTessoranConnectionRequest& connection) {
  // One session serves the listing and every manifest read that follows.
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto items = scan_remote_backups(*session);
  if (!items) {
    return fail(std::move(items.error()));
  }
  for (TessoranBackupItem& item : *items) {
    // Each item's full path is turned into the word form the manifest reader expects.
    auto manifest = read_remote_backup_manifest(*session, remote_path_archive_word(item.file_path));
    if (manifest) {
      item.available_components = manifest_components(*manifest);
    }
  }
  return items;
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
          [](const runtime::Instance::Connection& connection)
              -> Result<records::ListTessoranBackupsResponse> {
            auto listed = list_remote_backups(connection);
            if (!listed) {
              return fail(std::move(listed.error()));
            }
            // The remote folder is shown in its ~ form, while the local answer shows the resolved
            // path.
            return records::ListTessoranBackupsResponse{std::string(kRemoteBackupDirShown),
                                                        std::move(*listed)};
          });
}

}  // namespace studio::backups
