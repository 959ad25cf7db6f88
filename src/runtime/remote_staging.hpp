#pragma once

// Copying step scripts to a remote host over an open SSH session, without a file-transfer
// channel: each script travels as a here-document of one remote command into a private folder
// that the host's `mktemp -d` made.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "runtime/step_scripts.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// What a staging put on the host. The caller runs the copies by their remote paths and removes
// the folder when it is done.
struct RemoteStaging {
  std::string folder;
  struct Step {
    std::string title;
    std::string remote_path;
  };
  std::vector<Step> steps;
};

// Every "\r\n" becomes "\n", then every remaining "\r" becomes "\n"; nothing else changes.
std::string normalize_script_line_endings(std::string text);

// "__TESSORAN_INSTALL_SCRIPT_<file name, dots as underscores>_<millis>__", with "_X" added while
// `text` holds it anywhere.
std::string install_script_delimiter(std::string_view file_name, std::uint64_t millis,
                                     std::string_view text);

// The remote command that makes the staging folder for `staging_id`: `mktemp -d` on the template
// "/tmp/tessoran-studio-install-<id>-XXXXXX".
std::string staging_folder_command(std::string_view staging_id);

// The remote command that writes `text` to `remote_path` and makes it executable, stopping at
// the first failed part.
std::string stage_script_command(std::string_view remote_path, std::string_view delimiter,
                                 std::string_view text);

// Makes the staging folder and copies each script into it, in order, with its line endings
// normalised. The first failure ends the staging and leaves what was made on the host; the folder,
// once made, is also put in `made_folder` when given, so that the caller can remove it. A staging
// id must be made of letters, digits and '-'; script file names of those, '_' and '.'.
Result<RemoteStaging> stage_remote_script(const ssh::SshSession& session,
                                          std::string_view staging_id,
                                          const std::vector<StepScript>& scripts,
                                          std::string* made_folder = nullptr);

// Removes a staging folder; the outcome is not reported.
void remove_remote_staging(const ssh::SshSession& session, std::string_view folder);

}  // namespace studio::runtime
