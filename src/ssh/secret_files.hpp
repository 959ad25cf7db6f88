#pragma once

// Files that hold a private key or a password for a moment: private to this user (0600), in this
// machine's temporary folder, named "tessoran-studio-" with a label, the process id, the time in
// milliseconds and a random part, and removed again when writing them fails.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::ssh {

// The trimmed key and one line feed in a new "tessoran-studio-oauth-ssh-*.pem" file; the caller
// removes it after use. Fails with "ssh private key is empty" for a blank key.
Result<std::filesystem::path> write_temp_ssh_key_file(std::string_view key);

// `content` unchanged in a new "tessoran-studio-<label>-*<extension>" file; the caller removes
// it after use.
Result<std::filesystem::path> write_temp_file(std::string_view label, std::string_view extension,
                                              std::string_view content);

}  // namespace studio::ssh
