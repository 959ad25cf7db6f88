/*
 * Creates short-lived private files. write_secret_file makes a uniquely named file with mkstemps,
 * writes the content whole, removes the file on any later failure and reports which stage failed;
 * the two wrappers pick the name stem and turn that failure into message text.
 */
#include "exec/ssh_temp_files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/ssh_internal.hpp"
#include "exec/text_helpers.hpp"

namespace studio::exec {
namespace ssh_detail {

std::expected<std::filesystem::path, SecretFileError> write_secret_file(
    const std::filesystem::path& temp_dir, std::string_view stem, std::string_view extension,
    std::string_view content) {
  // With stem "s" and extension ".pem" the pattern is "<temp_dir>/s-XXXXXX.pem"; a suffix length
  // of 4 tells mkstemps to keep ".pem" and replace the six X's.
  std::string pattern = (temp_dir / fmt::format("{}-XXXXXX{}", stem, extension)).string();
  // mkstemps rewrites the X's in place, so it gets a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps makes the file 0600 and never opens one that exists already.
  int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    return std::unexpected(SecretFileError{false, pattern, std::strerror(errno)});
  }
  std::filesystem::path path(name.data());
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A write interrupted by a signal is retried; a write of 0 bytes is reported as EIO so the
    // loop does not run forever.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(SecretFileError{true, path.string(), std::strerror(error)});
    }
    done += static_cast<std::size_t>(n);
  }
  // A failed close may mean the data did not reach the file, so the file is removed as well.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return std::unexpected(SecretFileError{true, path.string(), std::strerror(error)});
  }
  return path;
}

}  // namespace ssh_detail

Result<std::filesystem::path> write_temp_ssh_key_file(std::string_view key,
                                                      const std::filesystem::path& temp_dir) {
  std::string_view trimmed = trim_white_space(key);
  if (trimmed.empty()) {
    return fail("ssh private key is empty");
  }
  auto stem = fmt::format("tessoran-studio-oauth-ssh-{}-{}", ::getpid(), ssh_detail::unix_millis());
  auto written = ssh_detail::write_secret_file(temp_dir, stem, ".pem", std::string(trimmed) + "\n");
  // The created flag picks the wording: a failure to make the file says "create", while write and
  // close failures say "write".
  if (!written) {
    return fail((written.error().created ? "failed to write temp ssh key file: "
                                         : "failed to create temp ssh key file: ") +
                written.error().reason);
  }
  return *written;
}

Result<std::filesystem::path> write_temp_file(std::string_view label, std::string_view extension,
                                              std::string_view content,
                                              const std::filesystem::path& temp_dir) {
  auto stem = fmt::format("tessoran-studio-{}-{}-{}", label, ::getpid(), ssh_detail::unix_millis());
  auto written = ssh_detail::write_secret_file(temp_dir, stem, extension, content);
  if (!written) {
    const auto& error = written.error();
    return fail(fmt::format("failed to {} temp file '{}': {}", error.created ? "write" : "create",
                            error.path, error.reason));
  }
  return *written;
}

}  // namespace studio::exec
