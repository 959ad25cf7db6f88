/*
 * Thin POSIX wrappers for this process. They cover a standard error writer that loops until every
 * byte is written, the process id, a getrandom fill that aborts on failure, the home folder from
 * the password database, the executable path read from /proc/self/exe, and an immediate exit.
 */
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/process.hpp"

namespace studio::host {

void write_diagnostic_line(std::string_view line) {
  // The line and its line break are copied into one buffer so both normally go out in a single
  // write call.
  std::string text(line);
  text.push_back('\n');
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // nobody to tell when standard error itself is gone
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::int64_t process_id() {
  return static_cast<std::int64_t>(::getpid());
}

void fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop goes on from `filled` until the span
    // is full.
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::optional<std::filesystem::path> account_home_dir() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // Where /proc is absent, `ec` is set and the answer is nothing.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) {
    return std::nullopt;
  }
  return exe;
}

void exit_now(int exit_code) {
  // _exit does not flush stdio buffers; fflush(nullptr) flushes every open output stream first.
  std::fflush(nullptr);
  ::_exit(exit_code);
}

}  // namespace studio::host
