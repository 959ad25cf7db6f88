/*
 * Reads backup manifests and checks archive file names. A manifest is tab-separated text:
 * COMPONENT lines name the components an archive holds, and five-field ASSET lines each describe
 * one stored asset. manifest_components prefers the COMPONENT lines and falls back to the
 * components of the ASSET rows. restore_asset_line writes a row back out as a tab-separated line.
 * validate_backup_file_name is the check a requested name passes before it is joined to a folder
 * path.
 */
#include "backups/backup_manifest.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "host/host.hpp"

namespace studio::backups {

namespace {

constexpr std::string_view kArchiveEnding = ".tar.gz";
constexpr std::string_view kManifestEnding = "/manifest.tsv";

// Keeps first-seen order while dropping repeats, using a linear search.
template <class T>
void add_once(std::vector<T>& list, T item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(item);
  }
}

}  // namespace

std::optional<BackupComponent> component_of_word(std::string_view word) {
  // A component's index in the word list is taken as its enum value, so the list order must match
  // the enum.
  const auto& words = records::WordList<BackupComponent>::words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) {
      return static_cast<BackupComponent>(i);
    }
  }
  return std::nullopt;
}

Result<std::string> validate_backup_file_name(std::string_view requested) {
  // Whitespace around the name is dropped, and the trimmed name is what callers use from here on.
  std::string_view name = trim_white_space(requested);
  if (name.empty()) {
    return fail("backup file name is required");
  }
  // Both separators are refused on every system, and the .tar.gz ending checked later also rules
  // out "." and "..".
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return fail("invalid backup file name");
  }
  // Windows reads a ":" as a drive or a stream name, and a NUL ends the name early.
  if (host::current().system_word() == "windows" &&
      name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) {
    return fail("invalid backup file name");
  }
  if (!name.ends_with(kArchiveEnding)) {
    return fail("backup file must end with .tar.gz");
  }
  return std::string(name);
}

// Returns the first line whose trimmed text ends in /manifest.tsv, so a manifest at any depth is
// found; only the first match counts.
std::optional<std::string> find_manifest_entry(std::string_view listing) {
  for (std::string_view line : split_fields(listing, '\n')) {
    std::string_view trimmed = trim_white_space(line);
    if (trimmed.ends_with(kManifestEnding)) {
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

std::optional<BackupManifestRow> parse_manifest_row(std::string_view line) {
  std::string_view trimmed = trim_white_space(line);
  // The SCHEMA header and blank lines are skipped without error.
  if (trimmed.empty() || trimmed.starts_with("SCHEMA\t")) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields = split_fields(trimmed, '\t');
  // Only five-field ASSET rows with a known component word are kept; a row with an unknown
  // component is dropped rather than failing the manifest.
  if (fields.size() != 5 || fields[0] != "ASSET") {
    return std::nullopt;
  }
  auto component = component_of_word(fields[1]);
  if (!component) {
    return std::nullopt;
  }
  return BackupManifestRow{*component, std::string(fields[2]), std::string(fields[3]),
                           std::string(fields[4])};
}

std::vector<BackupManifestRow> manifest_rows(std::string_view manifest) {
  std::vector<BackupManifestRow> rows;
  for (std::string_view line : collect_text_lines(manifest)) {
    if (auto row = parse_manifest_row(line)) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

std::vector<BackupComponent> manifest_components(std::string_view manifest) {
  std::vector<BackupComponent> named;
  for (std::string_view line : collect_trimmed_lines(manifest)) {
    std::vector<std::string_view> fields = split_fields(line, '\t');
    if (fields.size() == 2 && fields[0] == "COMPONENT") {
      if (auto component = component_of_word(fields[1])) {
        add_once(named, *component);
      }
    }
  }
  // Once any COMPONENT line names a known component, the ASSET rows are not consulted at all.
  if (!named.empty()) {
    return named;
  }
  for (const BackupManifestRow& row : manifest_rows(manifest)) {
    add_once(named, row.component);
  }
  return named;
}

// The ASSET marker is left out: a row becomes its component word followed by its last three
// fields, all joined by tabs.
std::string restore_asset_line(const BackupManifestRow& row) {
  std::string line(records::word_of(row.component));
  for (const std::string* column : {&row.third, &row.fourth, &row.fifth}) {
    line += '\t';
    line += *column;
  }
  return line;
}

}  // namespace studio::backups
