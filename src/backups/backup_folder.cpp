/*
 * Maps a request's scope to this machine's backup folder and to one archive inside it.
 * backup_scope_word turns the instance id into a folder-safe word, and resolve_backup_dir joins it
 * under the app data folder and makes the folder. local_archive_path and find_local_archive build
 * on that to reach one named archive. Each step returns the first failure unchanged, so callers
 * see the text of the step that failed.
 */
#include "backups/backup_folder.hpp"

#include <fmt/format.h>

#include "backups/backup_manifest.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"

namespace studio::backups {

Result<std::string> backup_scope_word(const std::optional<records::BackupScopeRequest>& scope) {
  // A missing scope and an id of only whitespace are treated the same way.
  std::string_view id = scope ? trim_white_space(scope->instance_id) : std::string_view{};
  if (id.empty()) {
    return std::string("shared");
  }
  std::string word;
  // The loop advances by whole UTF-8 sequences, so a multi-byte character becomes a single '-':
  // "Büro 1" gives "b-ro-1".
  for (std::size_t at = 0; at < id.size();) {
    const char c = id[at];
    if ((c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      word += c;
    } else {
      word += '-';
    }
    // At least one byte is taken even when the sequence length comes back as 0, so a malformed
    // byte cannot stall the loop.
    at += std::max<std::size_t>(1, utf8_sequence_length(id, at));
  }
  // Only leading and trailing dashes are cut and inner runs stay: "--A  B--" gives "a--b", while
  // "!!" leaves nothing and fails.
  const std::size_t first = word.find_first_not_of('-');
  if (first == std::string::npos) {
    return fail("backup scope instanceId is invalid");
  }
  return word.substr(first, word.find_last_not_of('-') - first + 1);
}

Result<std::filesystem::path> resolve_backup_dir(
    const App& app, const std::optional<records::BackupScopeRequest>& scope) {
  auto word = backup_scope_word(scope);
  if (!word) {
    return fail(std::move(word.error()));
  }
  if (app.app_data_dir().empty()) {
    return fail(
        "failed to resolve app local data directory: neither XDG_DATA_HOME nor HOME is set");
  }
  // Ids that map to the same word, such as "Dev" and "dev", share one folder.
  std::filesystem::path dir = app.app_data_dir() / "backups" / *word;
  // The folder is made on every call, so listing or inspecting in a new scope also creates its
  // empty folder.
  if (auto made = host::make_private_dir(dir); !made) {
    return fail(
        fmt::format("failed to create backup directory '{}': {}", dir.string(), made.error()));
  }
  return dir;
}

Result<std::filesystem::path> local_archive_path(
    const App& app, const std::optional<records::BackupScopeRequest>& scope,
    std::string_view file_name) {
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) {
    return fail(std::move(dir.error()));
  }
  std::filesystem::path archive = *dir / std::string(file_name);
  // Any failure to read the status, not only absence, is reported as not found.
  if (!host::file_status(archive)) {
    return fail(fmt::format("backup file '{}' was not found.", archive.string()));
  }
  return archive;
}

Result<LocalArchive> find_local_archive(const App& app,
                                        const std::optional<records::BackupScopeRequest>& scope,
                                        std::string_view requested) {
  auto name = validate_backup_file_name(requested);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto path = local_archive_path(app, scope, *name);
  if (!path) {
    return fail(std::move(path.error()));
  }
  return LocalArchive{std::move(*name), std::move(*path)};
}

}  // namespace studio::backups
