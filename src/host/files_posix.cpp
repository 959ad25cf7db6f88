// Files and folders on a POSIX system.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/files.hpp"

namespace studio::host {

namespace fs = std::filesystem;

namespace {

// Turns a seconds-plus-nanoseconds stamp into one nanosecond count. For example, 2 s and 500 ns
// give 2'000'000'500. FileStatus times keep this form so they can be handed back to futimens.
std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Does the reverse of nanoseconds(): 2'000'000'500 splits into tv_sec 2 and tv_nsec 500, the pair
// futimens takes.
timespec timespec_of(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Shared by file_status and read_file, so both report the same fields from one raw stat result.
FileStatus status_of(const struct stat& info) {
  FileStatus status;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits. The value can then go straight to fchmod when a replacement keeps an existing
  // file's mode.
  status.mode = info.st_mode & 07777;
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified_ns = nanoseconds(info.st_mtim);
  status.accessed_ns = nanoseconds(info.st_atim);
  status.is_directory = S_ISDIR(info.st_mode);
  // Compared with the effective user id, which is the id that decides this process's file access.
  status.owned_by_current_user = info.st_uid == ::geteuid();
  return status;
}

// Loops because write may take fewer bytes than offered, and each pass drops what went out. On
// failure it returns false and leaves errno set, because callers read errno to build their error
// text.
bool write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // An interrupted write sent nothing, so the same bytes are offered again.
      if (errno == EINTR)
        continue;
      return false;
    }
    // A write that takes zero bytes of a non-empty buffer would make this loop spin forever. It is
    // turned into EIO so the caller gets an error number.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder's own entries, so a rename or link just made survives a crash and not only
// the file's bytes. A failure here is not reported, since the new name is already visible.
void sync_dir(const fs::path& dir) {
  // An empty parent path stands for the current folder, as with a bare name like "notes.txt".
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) {
    ::fsync(fd.get());
  }
}

// The hidden temporary names of one target: ".<name>.tmp-XXXXXX".
std::string temp_prefix(std::string_view name) {
  // Shared by make_temp and remove_abandoned_temps so both agree on the name. For example,
  // "notes.txt" gives ".notes.txt.tmp-", and mkostemp then adds six characters.
  return fmt::format(".{}.tmp-", name);
}

// A hidden temporary file beside the target, locked while its writer lives: the lock tells a
// later writer that a leftover with the same prefix belongs to a writer that was killed.
std::expected<std::pair<fs::path, UniqueFd>, int> make_temp(const fs::path& dir,
                                                            std::string_view name) {
  // mkostemp rewrites the trailing XXXXXX in place. The pattern is therefore copied into a
  // writable, NUL-terminated buffer, and the final name is read back from that buffer.
  std::string pattern = (dir / (temp_prefix(name) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkostemp creates the file exclusively with mode 0600, so two writers never share one temporary
  // file.
  UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  if (!fd) {
    return std::unexpected(errno);
  }
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  // The lock taken just above lasts while the returned descriptor stays open. When the writer
  // closes it or dies, the lock is released, and remove_abandoned_temps tests exactly that.
  return std::pair{fs::path(buffer.data()), std::move(fd)};
}

// Removes the leftovers of writers of `name` in `dir` that were killed before their rename.
void remove_abandoned_temps(const fs::path& dir, std::string_view name, const fs::path& mine) {
  // A folder that cannot be listed only means nothing is cleaned up; the caller's own write goes
  // on.
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) {
    return;
  }
  const std::string prefix = temp_prefix(name);
  // Names are gathered first and removed only after closedir, so unlinking never disturbs the
  // readdir walk.
  std::vector<fs::path> candidates;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view file = entry->d_name;
    // A leftover of this target is the prefix plus exactly the six characters mkostemp fills in.
    // Names of any other length, such as those of another target whose name starts the same way,
    // are skipped.
    if (file.size() == prefix.size() + 6 && file.starts_with(prefix)) {
      candidates.push_back(dir / std::string(file));
    }
  }
  ::closedir(listing);
  for (const auto& path : candidates) {
    // The caller's own file is skipped by its path rather than relying on its lock to make the
    // test below fail.
    if (path == mine) {
      continue;
    }
    // O_NOFOLLOW makes the open fail on a symbolic link with a temporary-looking name, so only a
    // real file in this folder gets locked and removed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // If the lock can be taken at once, no live writer holds it, and the file is the leftover of a
    // writer that died. A file whose lock is still held fails under LOCK_NB and is left alone.
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
  }
}

// A complete copy of `data` under a hidden temporary name in `dir`, flushed to disk. Returns its
// path, or the errno of the step that failed (the file is then removed).
std::expected<std::pair<fs::path, UniqueFd>, int> write_temp(
    const fs::path& dir, std::string_view name, std::string_view data, mode_t mode,
    const std::optional<FileStatus>& times) {
  // The descriptor stays open inside the returned pair, so the file stays locked until the caller
  // has renamed or linked it.
  auto made = make_temp(dir, name);
  if (!made) {
    return std::unexpected(made.error());
  }
  auto& [temp, fd] = *made;
  // Stays zero while every step works. The first failing step stores its errno, and the later
  // steps are skipped.
  int error = 0;
  if (!write_fd(fd.get(), data)) {
    error = errno;
  } else if (::fchmod(fd.get(), mode) != 0) {
    error = errno;
  } else if (times) {
    // futimens takes the access time first and the modification time second.
    timespec stamps[2] = {timespec_of(times->accessed_ns), timespec_of(times->modified_ns)};
    ::futimens(fd.get(), stamps);  // best effort: the bytes are what matters
  }
  // The bytes must be on disk before the caller renames the file into place. Otherwise a crash
  // right after could leave the name pointing at an empty or partial file.
  if (error == 0 && ::fsync(fd.get()) != 0) {
    error = errno;
  }
  // A half-made file is removed at once rather than left for the next writer's cleanup.
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return std::move(*made);
}

}  // namespace

// strerror's buffer may be overwritten by a later call, so its text is copied into a string
// straight away.
std::string system_error_text(int error_number) {
  return std::strerror(error_number);
}

// Without the self-check, close() would shut the very descriptor that is about to be taken over.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.release();
  }
  return *this;
}

// Calling close twice does no harm: after the first call the number is -1, and 0 comes back.
int UniqueFd::close() {
  if (fd_ < 0) {
    return 0;
  }
  int rc = ::close(fd_);
  // The number is forgotten even when close fails, so the destructor never closes it a second
  // time.
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

// stat follows symbolic links, so this reports the link's target; a link to nothing gives no
// status.
std::optional<FileStatus> file_status(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return status_of(info);
}

// stat runs before open, so a missing file gives an empty optional rather than an error. A file
// that disappears between the two calls shows up as open's error.
Result<std::optional<FileBytes>> read_file(const fs::path& path) {
  FileBytes file;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::optional<FileBytes>();
  }
  // The status is taken before the read, so status.size can differ from bytes.size() if the file
  // changes meanwhile.
  file.status = status_of(info);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return fail(system_error_text(errno));
  }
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

Result<UniqueFd> open_for_reading(const fs::path& path) {
  // There is no O_CREAT, so a missing file fails with the system's text instead of being made.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return fail(system_error_text(errno));
  }
  return fd;
}

Result<std::uint64_t> open_file_size(const UniqueFd& file) {
  struct stat info {};
  // fstat asks about the open file itself. The size stays that of the same file even if its name
  // is replaced in the meantime.
  if (::fstat(file.get(), &info) != 0) {
    return fail(system_error_text(errno));
  }
  return static_cast<std::uint64_t>(info.st_size);
}

Result<std::size_t> read_some(const UniqueFd& file, std::span<char> buffer) {
  while (true) {
    // Only EINTR is retried. A short read is returned as it is, and 0 means the end of the file.
    ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return fail(system_error_text(errno));
    }
  }
}

// pread leaves the descriptor's own offset untouched, so ranges can be read in any order. When
// from is not below to, the result is empty at once; for example, 10 to 10 gives "".
Result<std::string> read_range(const UniqueFd& file, std::uint64_t from, std::uint64_t to) {
  std::string bytes;
  char buffer[65536];
  while (from < to) {
    // Each call reads at most one buffer. For example, the range 0 to 200'000 takes four reads of
    // up to 65'536 bytes.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof buffer));
    ssize_t n = ::pread(file.get(), buffer, want, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(system_error_text(errno));
    }
    // If the file ends before `to`, the shorter result is returned, not an error.
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    from += static_cast<std::uint64_t>(n);
  }
  return bytes;
}

Result<void> write_all(const UniqueFd& file, std::string_view bytes) {
  if (!write_fd(file.get(), bytes)) {
    return fail(system_error_text(errno));
  }
  return {};
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view text) {
  fs::path target = path;
  std::error_code ec;
  // Only a link is resolved, so the rename replaces the link's target while the link stays. If
  // canonical fails, for instance on a link to nothing, the link path itself is kept and the
  // rename replaces the link.
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) {
      target = resolved;
    }
  }
  // 0600 applies only when no file exists; an existing file's permission bits are copied instead.
  mode_t mode = 0600;
  if (auto status = file_status(target)) {
    mode = status->mode;
  }
  fs::path dir = target.parent_path();
  std::string name = target.filename().string();
  // No times are passed, so the replacement carries the current time as its modification time.
  auto temp = write_temp(dir, name, text, mode, std::nullopt);
  if (!temp) {
    return fail(system_error_text(temp.error()));
  }
  // The cleanup runs while this writer's own temporary file exists and is locked. Another writer
  // running the same cleanup therefore cannot mistake it for a leftover.
  remove_abandoned_temps(dir, name, temp->first);
  // rename swaps the name in one step, and the temporary file sits in the same folder because
  // rename does not cross file systems.
  if (::rename(temp->first.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp->first.c_str());
    return fail(system_error_text(error));
  }
  // Makes the rename itself durable, not only the file's bytes.
  sync_dir(dir);
  return {};
}

// The temporary file stays open and locked inside the PendingFile until commit() or destruction.
Result<PendingFile> PendingFile::create(const fs::path& target, std::uint32_t mode) {
  auto made = make_temp(target.parent_path(), target.filename().string());
  if (!made) {
    return fail(system_error_text(made.error()));
  }
  // fchmod sets the mode exactly, whatever the umask, replacing mkostemp's 0600.
  if (::fchmod(made->second.get(), static_cast<mode_t>(mode)) != 0) {
    int error = errno;
    ::unlink(made->first.c_str());
    return fail(system_error_text(error));
  }
  return PendingFile(target, std::move(made->first), std::move(made->second));
}

// temp_ is cleared after a successful commit, so only an uncommitted file is unlinked here. fd_ is
// closed afterwards, when the members are destroyed.
PendingFile::~PendingFile() {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
  }
}

Result<void> PendingFile::write(std::string_view bytes) {
  // Nothing is counted here. After a failed write the object is still uncommitted, and its
  // destructor removes the file.
  return write_all(fd_, bytes);
}

Result<void> PendingFile::commit() {
  // The bytes reach the disk before the rename, for the same reason as in write_temp.
  if (::fsync(fd_.get()) != 0) {
    return fail(system_error_text(errno));
  }
  // Downloads killed before their rename leave their temporary files behind, whole archives'
  // worth of them; cleared while this one still holds its own lock.
  remove_abandoned_temps(target_.parent_path(), target_.filename().string(), temp_);
  // A failing close can mean lost data. The temporary file then stays under its hidden name, and
  // the destructor removes it.
  if (int error = fd_.close(); error != 0) {
    return fail(system_error_text(error));
  }
  // On failure temp_ is still set, so the destructor unlinks the temporary file and any older
  // target survives.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return fail(system_error_text(errno));
  }
  // The file now lives under the target name; clearing temp_ keeps the destructor from unlinking
  // it.
  temp_.clear();
  sync_dir(target_.parent_path());
  return {};
}

std::expected<fs::path, CopyFailure> write_new_file_exclusively(
    const fs::path& dir, const std::function<std::string(int attempt)>& name_for,
    std::string_view bytes, const std::optional<FileStatus>& times_from) {
  // Computed only to name something in the error reported when the temporary file itself cannot be
  // made.
  fs::path first = dir / name_for(1);
  // The copies' names change from one to the next (they often hold a time), so their temporary
  // files share one name, by which the copy after a killed one finds its leftover.
  constexpr std::string_view kTempName = "new-copy";
  auto temp = write_temp(dir, kTempName, bytes, 0600, times_from);
  if (!temp) {
    return std::unexpected(CopyFailure{first, system_error_text(temp.error())});
  }
  const fs::path& temp_path = temp->first;
  // Runs while this copy's own temporary file is locked, as in replace_file_atomically.
  remove_abandoned_temps(dir, kTempName, temp_path);
  // A hard link publishes the finished copy under its name and fails rather than replace a file
  // that is already there.
  constexpr int kMaxAttempts = 100000;
  // Each attempt asks name_for for a new name. For example, if name_for(1) and name_for(2) exist,
  // link fails twice with EEXIST and the third name is used.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    fs::path target = dir / name_for(attempt);
    // On success the temporary name is removed, leaving the new name as the only one. The bytes
    // were already flushed by write_temp.
    if (::link(temp_path.c_str(), target.c_str()) == 0) {
      ::unlink(temp_path.c_str());
      sync_dir(dir);
      return target;
    }
    int error = errno;
    if (error == EEXIST) {
      continue;
    }
    // These errors are taken to mean the file system has no hard links. Any other error ends the
    // attempts.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
#ifdef RENAME_NOREPLACE
      // No hard links on this file system: a rename that refuses to replace still publishes the
      // copy whole.
      if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
          0) {
        // A rename leaves no temporary name behind, so there is nothing to unlink.
        sync_dir(dir);
        return target;
      }
      if (errno == EEXIST) {
        continue;
      }
#endif
      // Neither (the file system refuses that rename too): create the name exclusively and fill
      // it.
      UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      // O_EXCL fails on an existing name, which moves on to the next attempt like EEXIST from
      // link.
      if (!fd && errno == EEXIST) {
        continue;
      }
      // Gathers the first failure among open, write, fsync and close.
      int write_error = !fd ? errno : 0;
      if (write_error == 0 && (!write_fd(fd.get(), bytes) || ::fsync(fd.get()) != 0)) {
        write_error = errno;
      }
      if (write_error == 0) {
        write_error = fd.close();
      }
      ::unlink(temp_path.c_str());
      // The temporary file has already been unlinked, so either way only the target's fate is
      // reported.
      if (write_error != 0) {
        return std::unexpected(CopyFailure{target, system_error_text(write_error)});
      }
      return target;
    }
    ::unlink(temp_path.c_str());
    // Any other link error ends the loop and reports the name that failed.
    return std::unexpected(CopyFailure{target, system_error_text(error)});
  }
  ::unlink(temp_path.c_str());
  // All kMaxAttempts names already exist, which is reported as EEXIST against the first name.
  return std::unexpected(CopyFailure{first, system_error_text(EEXIST)});
}

Result<void> make_private_dir(const fs::path& dir) {
  std::error_code ec;
  // An existing folder, links followed, is left exactly as it is, mode included.
  if (fs::is_directory(dir, ec)) {
    return {};
  }
  if (dir.has_parent_path()) {
    // Parents are made by create_directories with the usual mode; only the last folder is made
    // 0700.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) {
      return fail(ec.message());
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int error = errno;
    // Another process may create the folder between the check above and this mkdir.
    if (error == EEXIST && fs::is_directory(dir, ec)) {
      return {};  // made by someone else meanwhile
    }
    // EEXIST with something other than a folder under the name, such as a plain file, is reported
    // as ENOTDIR.
    return fail(system_error_text(error == EEXIST ? ENOTDIR : error));
  }
  // mkdir's mode passes through the umask; the folder may hold secrets, so make sure of it.
  ::chmod(dir.c_str(), 0700);
  return {};
}

std::expected<fs::path, PrivateFileError> write_private_file(const fs::path& dir,
                                                             std::string_view stem,
                                                             std::string_view extension,
                                                             std::string_view content) {
  // For example, stem "key" and extension ".json" give "<dir>/key-XXXXXX.json". mkostemps is told
  // the suffix length, so it keeps ".json" and fills in only the X's.
  std::string pattern = (dir / fmt::format("{}-XXXXXX{}", stem, extension)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps makes the file 0600 and never opens one that exists already.
  UniqueFd fd(::mkostemps(name.data(), static_cast<int>(extension.size()), O_CLOEXEC));
  if (!fd) {
    // No file exists yet, so created is false and the pattern is reported instead of a path.
    return std::unexpected(PrivateFileError{false, pattern, system_error_text(errno)});
  }
  fs::path path(name.data());
  // Gathers the first failure among the write and the checked close.
  int error = write_fd(fd.get(), content) ? 0 : errno;
  if (error == 0) {
    error = fd.close();
  }
  if (error != 0) {
    ::unlink(path.c_str());
    return std::unexpected(PrivateFileError{true, path.string(), system_error_text(error)});
  }
  return path;
}

Result<fs::path> make_private_temp_dir(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp fills in the X's, creates the folder with mode 0700 and never reuses one that exists.
  if (::mkdtemp(name.data()) == nullptr) {
    return fail(system_error_text(errno));
  }
  return fs::path(name.data());
}

void remove_file(const fs::path& path) {
  ::unlink(path.c_str());
}

// unlink removes a symbolic link itself and refuses a folder, which comes back as an error here.
Result<void> unlink_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) {
    return fail(system_error_text(errno));
  }
  return {};
}

// Blocks until no other open file of the same file holds the lock, and EINTR is retried. Only the
// number is kept, so the UniqueFd must outlive the FileLock; closing that descriptor also ends the
// lock.
Result<FileLock> FileLock::acquire(const UniqueFd& file) {
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return fail(system_error_text(errno));
    }
  }
  return FileLock(file.get());
}

FileLock::~FileLock() {
  // A moved-from FileLock holds -1 and unlocks nothing.
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
  }
}

Result<UniqueFd> open_for_appending(const fs::path& path) {
  // O_APPEND makes every write land at the current end, even with several writers. O_RDWR lets
  // read_all_from_start use the same descriptor, and 0600 applies only when the file is created.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) {
    return fail(system_error_text(errno));
  }
  return fd;
}

Result<std::string> read_all_from_start(const UniqueFd& file) {
  std::string content;
  char buffer[8192];
  // Every read names its offset, so the append position does not matter. The loop ends at the
  // first read that returns 0.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(file.get(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(system_error_text(errno));
    if (n == 0)
      break;
    content.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return content;
}

}  // namespace studio::host
