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

// What differs between the kinds of staging: where the folder is made, the words of the failure
// texts, and the here-document delimiter.
struct StagingKind {
  // The folder is made by `mktemp -d <folder_prefix><staging id>-XXXXXX`.
  std::string_view folder_prefix;
  // "<folder_failure> (exit code: N)[: stderr]", "<folder_failure>: unexpected path '…'".
  std::string_view folder_failure;
  // "failed to read <script_noun> '…': …", "failed to stage remote <script_noun> '…' (exit code:
  // N)[: stderr]".
  std::string_view script_noun;
  // The delimiter begins with this, then (when asked) the file name with dots as underscores and
  // "_", then the milliseconds (ssh::heredoc_delimiter).
  std::string_view delimiter_head;
  bool file_name_in_delimiter = false;
};

inline constexpr StagingKind kInstallStaging{"/tmp/tessoran-studio-install-",
                                             "failed to create remote staging directory",
                                             "install script", "__TESSORAN_INSTALL_SCRIPT_", true};

// A text file staged beside a script: its name in the folder and its content.
struct StagedText {
  std::string name;
  std::string text;
};

// Every "\r\n" becomes "\n", then every remaining "\r" becomes "\n"; nothing else changes.
std::string normalize_script_line_endings(std::string text);

// The delimiter of `kind` for the file, lengthened with "_X" while `text` holds it anywhere.
std::string staging_delimiter(const StagingKind& kind, std::string_view file_name,
                              std::uint64_t millis, std::string_view text);

// "__TESSORAN_INSTALL_SCRIPT_<file name, dots as underscores>_<millis>__", with "_X" added while
// `text` holds it anywhere.
std::string install_script_delimiter(std::string_view file_name, std::uint64_t millis,
                                     std::string_view text);

// The file in each staging folder that names the host process of the SSH connection that made
// it (the parent of the remote shell); the folder is stale once that process is gone.
inline constexpr std::string_view kStagingOwnerFile = ".tessoran-studio-owner";

// The remote command that first removes stale staging folders of this login user (every
// "/tmp/tessoran-studio-*" folder with an owner file whose connection process has ended: a link
// that died mid-operation never ran its removal), then makes the staging folder for
// `staging_id`: `mktemp -d` on the template "<prefix><id>-XXXXXX"
// ("/tmp/tessoran-studio-install-<id>-XXXXXX" for an install), writes its owner file and prints
// its path.
std::string staging_folder_command(std::string_view staging_id,
                                   const StagingKind& kind = kInstallStaging);

// The remote command that writes `text` to `remote_path`, then each companion (full remote path,
// text), and makes the script executable, stopping at the first failed part. One delimiter serves
// every here-document: it must appear in none of the texts.
std::string stage_script_command(
    std::string_view remote_path, std::string_view delimiter, std::string_view text,
    const std::vector<std::pair<std::string, std::string>>& companions = {});

// Removes the stale staging folders of this login user, then makes a private folder on the host
// with `mktemp -d` from the kind's template and answers the printed path, taken only when the
// template can give it (it goes into later commands in double quotes). A staging id must be made of
// letters, digits and '-'.
Result<std::string> make_remote_staging_folder(const ssh::SshSession& session,
                                               std::string_view staging_id,
                                               const StagingKind& kind = kInstallStaging);

// Makes the staging folder and copies each script into it, in order, with its line endings
// normalised; the `texts` go into the folder in the same command as the first script. The first
// failure ends the staging and leaves what was made on the host; the folder, once made, is also
// put in `made_folder` when given, so that the caller can remove it. A staging id must be made of
// letters, digits and '-'; script and text file names of those, '_' and '.'.
Result<RemoteStaging> stage_remote_script(const ssh::SshSession& session,
                                          std::string_view staging_id,
                                          const std::vector<StepScript>& scripts,
                                          std::string* made_folder = nullptr,
                                          const StagingKind& kind = kInstallStaging,
                                          const std::vector<StagedText>& texts = {});

// Removes a staging folder; the outcome is not reported.
void remove_remote_staging(const ssh::SshSession& session, std::string_view folder);

}  // namespace studio::runtime
