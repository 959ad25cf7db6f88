/*
 * Writes secrets to private temporary files whose names come from a label, the process id and the
 * current time in milliseconds. Both functions hand the naming and permission work to
 * `host::write_private_file`. They turn its error into text that says whether the file could not
 * be created or could not be written.
 */
#include "ssh/secret_files.hpp"

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "host/files.hpp"
#include "host/host.hpp"
#include "host/process.hpp"

namespace studio::ssh {

Result<std::filesystem::path> write_temp_ssh_key_file(std::string_view key) {
  // Surrounding white space is dropped and exactly one line feed is added, so a key pasted with
  // stray blank lines still ends in a single line feed.
  std::string_view trimmed = trim_white_space(key);
  if (trimmed.empty()) {
    return fail("ssh private key is empty");
  }
  auto stem = fmt::format("tessoran-studio-oauth-ssh-{}-{}", host::process_id(), unix_millis_now());
  auto written = host::write_private_file(host::current().temp_dir(), stem, ".pem",
                                          std::string(trimmed) + "\n");
  if (!written) {
    // `created` tells apart a file that was made but could not be filled from one that could not
    // be made at all.
    return fail((written.error().created ? "failed to write temp ssh key file: "
                                         : "failed to create temp ssh key file: ") +
                written.error().reason);
  }
  return *written;
}

Result<std::filesystem::path> write_temp_file(std::string_view label, std::string_view extension,
                                              std::string_view content) {
  auto stem = fmt::format("tessoran-studio-{}-{}-{}", label, host::process_id(), unix_millis_now());
  auto written = host::write_private_file(host::current().temp_dir(), stem, extension, content);
  if (!written) {
    const auto& error = written.error();
    return fail(fmt::format("failed to {} temp file '{}': {}", error.created ? "write" : "create",
                            error.path, error.reason));
  }
  return *written;
}

}  // namespace studio::ssh
