/*
 * Reads, edits and writes a JSON or JSON5 configuration file under the home directory, keeping a
 * timestamped backup and replacing the file in a way that survives a crash. write_config_file
 * holds a process-wide mutex, creates the folder and reads the current bytes once. It backs up
 * exactly those bytes, applies the caller's edit to the parsed object, and renames a flushed
 * temporary file over the original. Parsing tries the JSON5 reader first and falls back to a
 * strict parse; the strict result and the serializer are both checked against kMaxConfigDepth.
 * Low-level helpers report errno, and every failing path removes the temporary file it made.
 */
#include "exec/config_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "common/utf8.hpp"
#include "exec/json5.hpp"
#include "exec/text_helpers.hpp"

namespace studio::exec {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Copying, comparing and printing a json value recurse once per level; a document nested deeper
// than any real configuration is refused at reading so that none of that can exhaust the stack.
constexpr std::size_t kMaxConfigDepth = 512;

constexpr std::string_view kUnsupportedFormat = "unsupported JSON/JSON5 format";

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Closes a descriptor on every path.
class Fd {
 public:
  // Takes ownership of a descriptor; a negative value means there is none, and it is never closed.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes at most once and returns close's result, so a caller such as write_temp_file can count
  // a failed close as a failed write.
  int reset() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Walks the tree with an explicit stack, so checking a deep document does not itself recurse. The
// root is depth 1 and only objects and arrays count. For example, with a limit of 1, [1] passes
// but [[1]] fails, because the inner array is at depth 2.
bool deeper_than(const json& root, std::size_t limit) {
  std::vector<std::pair<const json*, std::size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) {
      continue;
    }
    if (depth > limit) {
      return true;
    }
    for (const json& child : *node) {
      pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

bool write_all(int fd, std::string_view data) {
  // Loops because write may take fewer bytes than asked. EINTR retries; any other error returns
  // false and leaves errno set for the caller.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the directory entry so that a rename or link survives a crash; a failure to open or sync
// the directory is ignored.
void sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) {
    ::fsync(fd.get());
  }
}

// A file of the given bytes and permissions, flushed to disk, under a fresh name in `dir`.
// Returns its path, or the errno of the step that failed (the file is then removed).
std::expected<fs::path, int> write_temp_file(const fs::path& dir, std::string_view stem,
                                             std::string_view data, mode_t mode,
                                             const struct stat* times_from) {
  // mkostemp rewrites the trailing XXXXXX in place, so the pattern is copied into a mutable
  // NUL-terminated buffer; the leading dot hides the file.
  std::string pattern = (dir / fmt::format(".{}.tmp-XXXXXX", stem)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(errno);
  }
  fs::path temp(name.data());
  int error = 0;
  // The steps run in order (write, chmod, optional times, fsync, close), and error keeps the errno
  // of the first step that failed.
  if (!write_all(fd.get(), data)) {
    error = errno;
  } else if (::fchmod(fd.get(), mode) != 0) {
    error = errno;
  } else if (times_from != nullptr) {
    // Copies the source's access and modification times, so a backup carries the original file's
    // times.
    struct timespec times[2] = {times_from->st_atim, times_from->st_mtim};
    ::futimens(fd.get(), times);  // best effort: the bytes are what matters
  }
  if (error == 0 && ::fsync(fd.get()) != 0) {
    error = errno;
  }
  // Close always runs, but its error counts only when no earlier step failed.
  if (fd.reset() != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return temp;
}

// The bytes read, together with the stat taken before opening; the stat supplies the mode and
// times for a backup.
struct FileBytes {
  std::string bytes;
  struct stat status;
};

// The file's bytes, nothing when its status cannot be queried, or the read failure's text.
Result<std::optional<FileBytes>> read_file_bytes(const fs::path& path) {
  FileBytes file;
  // Any stat failure reads as no file (an empty value, not an error), whatever errno says; an open
  // or read failure after that is an error.
  if (::stat(path.c_str(), &file.status) != 0) {
    return std::optional<FileBytes>();
  }
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return fail(system_error_text(errno));
  }
  // Reads in 64 KiB chunks until end of file and retries on EINTR.
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(system_error_text(errno));
    }
    if (n == 0)
      break;
    file.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<FileBytes>(std::move(file));
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII bytes pass one at a time; any other lead byte must start a sequence that
    // utf8_sequence_length accepts, and a zero length rejects the whole text.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

// Reads the file as read_local_config does, also handing back the bytes it read (nothing when
// there is no file) so that the backup copy is exactly what was read.
Result<TessoranConfig> read_config(const fs::path& path, std::optional<FileBytes>& file) {
  auto read = read_file_bytes(path);
  if (!read) {
    return fail(fmt::format("failed to read config '{}': {}", path.string(), read.error()));
  }
  // The bytes are stored before the UTF-8 and parse checks, so the out-parameter is filled even
  // when reading then fails.
  file = std::move(*read);
  if (!file) {
    // A missing file reads as an empty object, and file stays empty, so write_config_file makes no
    // backup.
    return json::object();
  }
  if (!valid_utf8(file->bytes)) {
    return fail(
        fmt::format("failed to read config '{}': {}", path.string(), "file is not valid UTF-8"));
  }
  auto parsed = parse_config_text(file->bytes);
  if (!parsed) {
    return fail(
        fmt::format("failed to parse existing config '{}': {}", path.string(), kUnsupportedFormat));
  }
  return parsed;
}

std::string backup_name(std::int64_t seconds, int attempt) {
  // Attempt 1 has no suffix; attempt 3 at second 1700 puts -1700-3 before .json.
  return attempt == 1 ? fmt::format("tessoran.backup-{}.json", seconds)
                      : fmt::format("tessoran.backup-{}-{}.json", seconds, attempt);
}

std::expected<fs::path, BackupFailure> write_backup(const fs::path& config_path,
                                                    const FileBytes& file) {
  fs::path dir = config_path.parent_path();
  // Clamped to 0, so a clock set before the epoch still gives a non-negative name.
  std::int64_t seconds = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
  fs::path first = dir / backup_name(seconds, 1);
  // The backup's bytes are written once, with mode 0600 and the original's times; the loop below
  // only picks the name.
  auto temp = write_temp_file(dir, "tessoran.backup", file.bytes, 0600, &file.status);
  if (!temp) {
    return std::unexpected(BackupFailure{first, system_error_text(temp.error())});
  }
  // A hard link publishes the finished copy under its name and fails rather than replace a copy
  // that is already there.
  constexpr int kMaxAttempts = 100000;
  // Tries successive suffixes until a link succeeds; EEXIST moves on to the next attempt.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    fs::path target = dir / backup_name(seconds, attempt);
    if (::link(temp->c_str(), target.c_str()) == 0) {
      ::unlink(temp->c_str());
      sync_dir(dir);
      return target;
    }
    int error = errno;
    if (error == EEXIST) {
      continue;
    }
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
      // No hard links on this file system: create the name exclusively and fill it.
      Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      // A name already taken moves on to the next suffix, just as EEXIST from link does.
      if (fd.get() < 0 && errno == EEXIST) {
        continue;
      }
      // The temporary file is removed whether this copy succeeds or fails.
      int write_error = fd.get() < 0 ? errno : 0;
      if (write_error == 0 && (!write_all(fd.get(), file.bytes) || ::fsync(fd.get()) != 0)) {
        write_error = errno;
      }
      if (write_error == 0 && fd.reset() != 0) {
        write_error = errno;
      }
      ::unlink(temp->c_str());
      if (write_error != 0) {
        return std::unexpected(BackupFailure{target, system_error_text(write_error)});
      }
      return target;
    }
    ::unlink(temp->c_str());
    // Any other link error ends the search and reports that name with its errno text.
    return std::unexpected(BackupFailure{target, system_error_text(error)});
  }
  ::unlink(temp->c_str());
  // When every attempt is taken, the failure names the first name with EEXIST text.
  return std::unexpected(BackupFailure{first, system_error_text(EEXIST)});
}

}  // namespace

Result<fs::path> local_home_dir() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME is an error rather than a relative path.
  if (home == nullptr || *home == '\0') {
    return fail("failed to resolve home directory: unknown path");
  }
  return fs::path(home);
}

fs::path config_path_in(const fs::path& home) {
  return home / ".tessoran" / "tessoran.json";
}

Result<fs::path> local_config_path() {
  auto home = local_home_dir();
  if (!home) {
    return fail(home.error());
  }
  return config_path_in(*home);
}

Result<TessoranConfig> parse_config_text(std::string_view text) {
  // Text that is blank or only white space is an empty object, not a parse error.
  if (trim_white_space(text).empty()) {
    return json::object();
  }
  // The strict parse runs only when the JSON5 reader rejects the text.
  if (auto value = parse_json5(text, nullptr, kMaxConfigDepth)) {
    return std::move(*value);
  }
  // The strict reader stops at a NUL byte as if the text ended there; it is not JSON anywhere
  // outside a string, and reading on would drop the rest of the file at the next save.
  if (text.find('\0') == std::string_view::npos) {
    json strict = json::parse(text, nullptr, false);
    // The strict result must meet the same depth limit that the JSON5 reader was given.
    if (!strict.is_discarded() && !deeper_than(strict, kMaxConfigDepth)) {
      return strict;
    }
  }
  return fail(std::string(kUnsupportedFormat));
}

Result<TessoranConfig> read_local_config(const fs::path& path) {
  std::optional<FileBytes> file;
  return read_config(path, file);
}

json& ensure_object_entry(json& object, std::string_view key) {
  // A missing member, or one that is not an object, is replaced by an empty object, which discards
  // any scalar or array stored there.
  json& member = object[std::string(key)];
  if (!member.is_object()) {
    member = json::object();
  }
  return member;
}

Result<std::string> serialize_config(const TessoranConfig& config) {
  // Depth is checked before dump, which recurses. The strict handler makes invalid UTF-8 in
  // strings throw, and the exception text is returned.
  if (deeper_than(config, kMaxConfigDepth)) {
    return fail("failed to serialize config: nesting too deep");
  }
  try {
    return config.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return fail(fmt::format("failed to serialize config: {}", e.what()));
  }
}

std::string config_backup_error(const fs::path& source, const fs::path& backup,
                                std::string_view error) {
  return fmt::format("failed to create config backup '{}' -> '{}': {}", source.string(),
                     backup.string(), error);
}

std::string config_write_error(const fs::path& path, std::string_view error) {
  return fmt::format("failed to write config '{}': {}", path.string(), error);
}

std::string tessoran_config_write_error(const fs::path& path, std::string_view error) {
  return fmt::format("failed to write Tessoran config '{}': {}", path.string(), error);
}

Result<void> ensure_config_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    return {};
  }
  // Only the final folder gets mode 0700 here; any missing parents come from create_directories
  // with its default modes.
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) {
      return fail(ec.message());
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int error = errno;
    // Losing a creation race counts as success only if a directory now exists; an existing file of
    // another kind is reported as ENOTDIR.
    if (error == EEXIST && fs::is_directory(dir, ec)) {
      return {};  // made by someone else meanwhile
    }
    return fail(system_error_text(error == EEXIST ? ENOTDIR : error));
  }
  // mkdir's mode passes through the umask; the folder holds secrets, so make sure of it.
  ::chmod(dir.c_str(), 0700);
  return {};
}

std::expected<fs::path, BackupFailure> backup_config_file(const fs::path& config_path) {
  auto read = read_file_bytes(config_path);
  fs::path dir = config_path.parent_path();
  // A missing file gives ENOENT text and a read failure gives its own text; both name the
  // attempt-1 backup path for the current second.
  if (!read || !*read) {
    std::int64_t seconds = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
    return std::unexpected(BackupFailure{dir / backup_name(seconds, 1),
                                         read ? system_error_text(ENOENT) : read.error()});
  }
  return write_backup(config_path, **read);
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view text) {
  fs::path target = path;
  std::error_code ec;
  // A symlink is followed to its canonical target, so the rename replaces the target and leaves
  // the link in place; if canonical fails, the link path itself is replaced.
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) {
      target = resolved;
    }
  }
  // The existing file's permission bits are kept, and a new file gets 0600.
  mode_t mode = 0600;
  struct stat status;
  if (::stat(target.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  }
  fs::path dir = target.parent_path();
  auto temp = write_temp_file(dir, target.filename().string(), text, mode, nullptr);
  if (!temp) {
    return fail(system_error_text(temp.error()));
  }
  // The temporary file is made in the target's folder so that rename can replace the target within
  // one file system.
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp->c_str());
    return fail(system_error_text(error));
  }
  sync_dir(dir);
  return {};
}

std::unique_lock<std::mutex> config_write_lock() {
  // Serializes writes within this process only.
  static std::mutex* const mutex = new std::mutex;  // never destroyed: workers may outlive main
  return std::unique_lock<std::mutex>(*mutex);
}

Result<void> write_config_file(const fs::path& config_path, const ConfigEdit& edit) {
  // The lock is held through read, backup, edit and write, so two edits in this process cannot
  // lose each other's change.
  auto lock = config_write_lock();
  if (auto made = ensure_config_dir(config_path.parent_path()); !made) {
    return fail(fmt::format("failed to create config directory: {}", made.error()));
  }
  std::optional<FileBytes> file;
  auto config = read_config(config_path, file);
  if (!config) {
    return fail(config.error());
  }
  // A backup is made only when a file existed and before the edit runs; a failed backup stops the
  // write.
  if (file) {
    auto backup = write_backup(config_path, *file);
    if (!backup) {
      return fail(
          config_backup_error(config_path, backup.error().backup_path, backup.error().error));
    }
  }
  // A valid document whose top level is not an object is replaced by an empty object before the
  // edit sees it.
  if (!config->is_object()) {
    *config = json::object();
  }
  if (auto edited = edit(*config); !edited) {
    return fail(edited.error());
  }
  auto text = serialize_config(*config);
  if (!text) {
    return fail(text.error());
  }
  text->push_back('\n');
  if (auto written = replace_file_atomically(config_path, *text); !written) {
    return fail(config_write_error(config_path, written.error()));
  }
  return {};
}

Result<void> write_local_config(const ConfigEdit& edit) {
  auto path = local_config_path();
  if (!path) {
    return fail(path.error());
  }
  return write_config_file(*path, edit);
}

fs::path local_agent_workspace_dir(const fs::path& home) {
  // Any read failure, missing key, non-object step, non-string or blank value falls back to this
  // path; a configured value is trimmed and used as given, whether relative or absolute.
  fs::path fallback = home / ".tessoran" / "workspace";
  auto config = read_local_config(config_path_in(home));
  if (!config) {
    return fallback;
  }
  const json* node = &*config;
  for (const char* key : {"agents", "defaults", "workspace"}) {
    if (!node->is_object()) {
      return fallback;
    }
    auto it = node->find(key);
    if (it == node->end()) {
      return fallback;
    }
    node = &*it;
  }
  if (!node->is_string()) {
    return fallback;
  }
  std::string_view workspace = trim_white_space(node->get_ref<const std::string&>());
  if (workspace.empty()) {
    return fallback;
  }
  return fs::path(std::string(workspace));
}

fs::path local_agent_workspace_dir() {
  auto home = local_home_dir();
  if (!home) {
    // Without a usable HOME this returns an empty path rather than the fallback.
    return {};
  }
  return local_agent_workspace_dir(*home);
}

}  // namespace studio::exec
