#pragma once

// Files and folders as the program writes them: private to this user where they hold anything
// worth keeping from others, replaced whole so that a reader or a crash never sees half a file,
// and removed on every path where they were only meant to live for a moment.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace studio::host {

// The system's description of an error number ("No such file or directory").
std::string system_error_text(int error_number);

// An open file descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { (void)close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the error number of a failed close (which may mean lost data), else 0.
  int close();

 private:
  int fd_ = -1;
};

// What a status query tells about a file the program copies or replaces.
struct FileStatus {
  std::uint32_t mode = 0;  // permission bits
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t accessed_ns = 0;
  bool is_directory = false;
  // The file belongs to the user this process runs as.
  bool owned_by_current_user = false;
};

// The file's status with links followed; nothing when the query fails (usually: no such file).
std::optional<FileStatus> file_status(const std::filesystem::path& path);

struct FileBytes {
  std::string bytes;
  FileStatus status;
};

// The whole file. Nothing when its status cannot be queried; the system's error text when it
// exists but cannot be read.
Result<std::optional<FileBytes>> read_file(const std::filesystem::path& path);

// Opens an existing file for reading; the system's error text on failure.
Result<UniqueFd> open_for_reading(const std::filesystem::path& path);
// The size of an open file.
Result<std::uint64_t> open_file_size(const UniqueFd& file);
// Reads at most `buffer.size()` bytes; 0 at the end of the file.
Result<std::size_t> read_some(const UniqueFd& file, std::span<char> buffer);
// The bytes from `from` up to `to` (or the end of the file, if sooner), without moving the
// file's own position.
Result<std::string> read_range(const UniqueFd& file, std::uint64_t from, std::uint64_t to);
// Writes every byte, retrying interrupted and short writes.
Result<void> write_all(const UniqueFd& file, std::string_view bytes);

// Replaces the whole file with `text` so that a reader (or a crash) sees either the old or the
// new content: the text goes to a hidden temporary file in the same folder (".<name>.tmp-…"),
// is flushed to disk and renamed over the file. A new file is 0600; an existing one keeps its
// permissions; a symbolic link is followed and its target replaced. Temporary files that an
// earlier writer left behind when it was killed are removed on the way (one still being written
// by a live writer is left alone). Fails with the system's error text.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text);

// A file filled piece by piece that appears under its name only once it is complete: until
// commit() it lives under a hidden temporary name in the target's folder, and it is removed when
// the object goes uncommitted, so a failed download never leaves a partial file and an older
// file of that name survives it.
class PendingFile {
 public:
  // Creates the temporary file (mode `mode`) beside `target`.
  static Result<PendingFile> create(const std::filesystem::path& target, std::uint32_t mode);
  PendingFile(PendingFile&&) noexcept = default;
  PendingFile& operator=(PendingFile&&) noexcept = default;
  ~PendingFile();

  Result<void> write(std::string_view bytes);
  // Flushes the file and renames it over the target; the temporary files that writers of the
  // same target left when they were killed are removed first.
  Result<void> commit();

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)) {}
  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
};

// Writes `bytes` as a new file in `dir` under the first of `name_for(1)`, `name_for(2)`, ...
// that does not exist yet, never replacing a file; the copy is 0600, keeps the times of
// `times_from` when given, and appears under its name only once complete; the temporary files of
// copies into `dir` that were killed before they were done are removed. Answers its path; on
// failure the path it meant to write and the system's error text.
struct CopyFailure {
  std::filesystem::path path;
  std::string error;
};
std::expected<std::filesystem::path, CopyFailure> write_new_file_exclusively(
    const std::filesystem::path& dir, const std::function<std::string(int attempt)>& name_for,
    std::string_view bytes, const std::optional<FileStatus>& times_from);

// Creates the folder with every missing parent; a folder it creates itself is private to its
// owner (0700). Fails with the system's error text.
Result<void> make_private_dir(const std::filesystem::path& dir);

// Why a private file could not be written: whether it was made at all, the file (or its name
// pattern when it was not made) and the system's error text.
struct PrivateFileError {
  bool created = false;
  std::string path;
  std::string reason;
};

// Makes `<dir>/<stem>-XXXXXX<extension>` with mode 0600 (never a file that exists) and writes
// `content` into it; a file that was made but not written whole is removed again.
std::expected<std::filesystem::path, PrivateFileError> write_private_file(
    const std::filesystem::path& dir, std::string_view stem, std::string_view extension,
    std::string_view content);

// Makes a new folder `<parent>/<prefix>XXXXXX` with mode 0700 (never one that exists).
Result<std::filesystem::path> make_private_temp_dir(const std::filesystem::path& parent,
                                                    std::string_view prefix);

// Removes the file; one that is already gone is not an error. Other failures are ignored.
void remove_file(const std::filesystem::path& path);

// Removes the file, or the link itself for a symbolic link; a folder is never removed (that fails
// like any other refusal). Fails with the system's error text.
Result<void> unlink_file(const std::filesystem::path& path);

// An exclusive advisory lock on an open file, held until the object goes. Other processes that
// lock the same file wait for it.
class FileLock {
 public:
  static Result<FileLock> acquire(const UniqueFd& file);
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens (creating it 0600 when missing) a file for reading and appending.
Result<UniqueFd> open_for_appending(const std::filesystem::path& path);
// The whole content of an open file, read from its start.
Result<std::string> read_all_from_start(const UniqueFd& file);

}  // namespace studio::host
