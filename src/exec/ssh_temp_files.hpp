#pragma once

// Files that hold a private key or a password for a moment: private to this user (0600), in the
// temporary folder, named "tessoran-studio-" with a label, the process id, the time in
// milliseconds and a random part, and removed again when writing them fails.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::exec {

// The trimmed key and one line feed in a new "tessoran-studio-oauth-ssh-*.pem" file; the caller
// removes it after use. Fails with "ssh private key is empty" for a blank key.
Result<std::filesystem::path> write_temp_ssh_key_file(std::string_view key,
                                                      const std::filesystem::path& temp_dir);

// `content` unchanged in a new "tessoran-studio-<label>-*<extension>" file; the caller removes
// it after use.
Result<std::filesystem::path> write_temp_file(std::string_view label, std::string_view extension,
                                              std::string_view content,
                                              const std::filesystem::path& temp_dir);

namespace ssh_detail {

struct SecretFileError {
  bool created = false;  // false: the file could not be made; true: it was made but not written
  std::string path;      // the file, or its name pattern when it was not made
  std::string reason;    // the system's error text
};

// Makes `<temp_dir>/<stem>-XXXXXX<extension>` with mode 0600 and writes `content` into it; a file
// that was made but not written whole is removed again.
std::expected<std::filesystem::path, SecretFileError> write_secret_file(
    const std::filesystem::path& temp_dir, std::string_view stem, std::string_view extension,
    std::string_view content);

}  // namespace ssh_detail
}  // namespace studio::exec
