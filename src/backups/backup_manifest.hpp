#pragma once

// The names of backup archives and the manifest.tsv inside each: the one file-name rule of every
// command that takes an archive name, and what the program reads of a manifest. The archive's
// layout and the meaning of an asset's columns belong to the backup and restore scripts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_records.hpp"
#include "common/result.hpp"

namespace studio::backups {

using records::BackupComponent;

// The last line the backup scripts write into a manifest (a SCHEMA line, which readers skip): once
// it has arrived, the rest of the archive need not be read. Manifests without it are read whole.
inline constexpr std::string_view kManifestEndLine = "SCHEMA\tend";

// The component a word names exactly ("config", "skills", ...), or nothing.
std::optional<BackupComponent> component_of_word(std::string_view word);

// The requested name trimmed of white space. Refused, in this order: nothing left ("backup file
// name is required"), a "/" or "\" anywhere, or on Windows a ":" or NUL ("invalid backup file
// name"), no ".tar.gz" ending ("backup file must end with .tar.gz").
Result<std::string> validate_backup_file_name(std::string_view requested);

// The first line of an archive's member listing that, trimmed, ends with "/manifest.tsv"; that
// trimmed line is the member's path.
std::optional<std::string> find_manifest_entry(std::string_view listing);

// One accepted ASSET line: its component and the three columns after it, which only the restore
// script reads.
struct BackupManifestRow {
  BackupComponent component = BackupComponent::Config;
  std::string third;
  std::string fourth;
  std::string fifth;

  bool operator==(const BackupManifestRow&) const = default;
};

// The row of a line "ASSET<TAB>component<TAB>c3<TAB>c4<TAB>c5" (the whole line trimmed first, so
// an empty last column leaves four fields and no row); nothing for any other line.
std::optional<BackupManifestRow> parse_manifest_row(std::string_view line);

// Every row of the manifest, in order, repeats included.
std::vector<BackupManifestRow> manifest_rows(std::string_view manifest);

// The components of the COMPONENT lines, without repeats, in order of appearance; when there is
// none, those of the rows. Possibly empty.
std::vector<BackupComponent> manifest_components(std::string_view manifest);

// The row as a line of the restore's assets.tsv: component, tab, the three columns, tab-separated.
std::string restore_asset_line(const BackupManifestRow& row);

}  // namespace studio::backups
