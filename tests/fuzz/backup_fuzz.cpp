// Readers of what a backup folder and an archive hold: the remote listing line and the manifest.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "backups/backup_listing.hpp"
#include "backups/backup_manifest.hpp"
#include "common/text.hpp"
#include "fuzz_target.hpp"

namespace {

namespace backups = studio::backups;
using studio::fuzz::expect;

std::string listing_line(const studio::records::TessoranBackupItem& item, std::string_view pad) {
  const std::string seconds =
      std::to_string(item.created_at_ms / 1000) + "." +
      std::string(3 - std::to_string(item.created_at_ms % 1000).size(), '0') +
      std::to_string(item.created_at_ms % 1000);
  const std::string size = std::to_string(item.size_bytes);
  std::string line;
  const std::string* fields[] = {&item.file_name, &item.file_path, &seconds, &size};
  for (const std::string* field : fields) {
    if (field != fields[0]) {
      line += '\t';
    }
    line.append(pad).append(*field).append(pad);
  }
  return line;
}

}  // namespace

// A line that reads is written back in the listing's own form (with blanks around the fields or
// without) and reads to the same archive.
STUDIO_FUZZ_TARGET(backup_listing_line) {
  auto item = backups::parse_remote_backup_line(input);
  if (!item) {
    return;
  }
  for (const auto& field : {item->file_name, item->file_path}) {
    expect(field.find('\t') == std::string::npos && studio::trim_white_space(field) == field,
           "names are trimmed and hold no tab");
  }
  // Past 2^50 ms a double no longer holds every millisecond of the seconds text.
  if (item->created_at_ms >= (std::uint64_t{1} << 50)) {
    return;
  }
  for (std::string_view pad : {"", " "}) {
    auto again = backups::parse_remote_backup_line(listing_line(*item, pad));
    expect(again && again->file_name == item->file_name && again->file_path == item->file_path &&
               again->created_at_ms == item->created_at_ms && again->size_bytes == item->size_bytes,
           "a listing line written from an archive reads to the same archive");
  }
}

// The rows of a manifest survive being written as ASSET lines and read again; a manifest cut in
// two at a line break has the rows of both halves; the components come without repeats.
STUDIO_FUZZ_TARGET(backup_manifest) {
  studio::fuzz::Steering steering(input, 2);
  const std::size_t cut_at = (std::size_t{steering.next()} << 8 | steering.next());
  const std::string_view manifest = steering.text();
  const auto rows = backups::manifest_rows(manifest);
  std::string written;
  for (const auto& row : rows) {
    const std::string line = "ASSET\t" + backups::restore_asset_line(row);
    expect(backups::parse_manifest_row(line) == row, "a row written as an ASSET line reads again");
    written += line + "\n";
  }
  expect(backups::manifest_rows(written) == rows, "a manifest written from its rows reads again");

  const std::size_t cut = std::min(cut_at, manifest.size());
  std::string joined =
      std::string(manifest.substr(0, cut)) + "\n" + std::string(manifest.substr(cut));
  auto first = backups::manifest_rows(manifest.substr(0, cut));
  const auto second = backups::manifest_rows(manifest.substr(cut));
  first.insert(first.end(), second.begin(), second.end());
  expect(backups::manifest_rows(joined) == first, "rows of halves are the rows of the whole");

  const auto components = backups::manifest_components(manifest);
  for (std::size_t i = 0; i < components.size(); ++i) {
    expect(std::count(components.begin(), components.end(), components[i]) == 1,
           "components come once each");
  }
  if (auto entry = backups::find_manifest_entry(manifest)) {
    expect(entry->ends_with("/manifest.tsv") && studio::trim_white_space(*entry) == *entry,
           "the manifest entry is a trimmed path to manifest.tsv");
  }
}
