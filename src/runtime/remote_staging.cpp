/*
 * Stages local step scripts on a remote host. make_remote_staging_folder runs one command that
 * sweeps stale folders and has `mktemp -d` make a fresh one. stage_remote_script then reads each
 * script locally, normalises its line endings and sends it in its own command as a here-document;
 * the companion texts travel with the first script. Name checks guard every string that lands in a
 * remote command: staging ids, file names and the path mktemp printed. remove_remote_staging is
 * the caller's cleanup.
 */
#include "runtime/remote_staging.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "ssh/command.hpp"
#include "ssh/remote_file.hpp"

namespace studio::runtime {

namespace {

// Only ASCII letters, digits and '-'. A byte of a multibyte UTF-8 character falls outside these
// ranges and is refused.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Names that stay inert inside double quotes and a here-document delimiter.
bool is_plain_staging_id(std::string_view id) {
  if (id.empty())
    return false;
  for (char c : id) {
    if (!is_word_char(c))
      return false;
  }
  return true;
}

// Adds '_' and '.' to the word characters but refuses "." and "..", so a name never means the
// folder itself or its parent. '/' is refused as well, so the name stays one level inside the
// folder.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (char c : name) {
    if (!is_word_char(c) && c != '_' && c != '.')
      return false;
  }
  return true;
}

Result<std::string> read_script(const std::filesystem::path& path, const StagingKind& kind) {
  auto read_failed = [&](std::string_view cause) {
    return fail(fmt::format("failed to read {} '{}': {}", kind.script_noun, path.string(), cause));
  };
  std::error_code ec;
  // With an error code, a missing path clears `ec`. So a missing path, or one that is no regular
  // file (a folder, say), gets the fixed text, while a real lookup failure reports its own
  // message.
  if (!std::filesystem::is_regular_file(path, ec)) {
    return read_failed(ec ? ec.message() : "No such file or directory");
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves `in` failed without end of file and is reported here.
  if (!in && !in.eof()) {
    return read_failed("read failed");
  }
  std::string content = text.str();
  // Only valid UTF-8 is staged. An empty file passes and is staged empty.
  if (!is_valid_utf8(content)) {
    return read_failed("stream did not contain valid UTF-8");
  }
  return content;
}

// The folder `mktemp -d` printed, when it is one that our template can give.
bool is_made_from_template(std::string_view folder, std::string_view staging_id,
                           const StagingKind& kind) {
  // Example: prefix "/tmp/tessoran-studio-install-" and id "a1" give the head
  // "/tmp/tessoran-studio-install-a1-". The tail after the head must be non-empty and made only of
  // word characters, '_' or '.', so a printed path holding a quote, a space or '$' is refused.
  const std::string head = fmt::format("{}{}-", kind.folder_prefix, staging_id);
  if (!folder.starts_with(head) || folder.size() == head.size())
    return false;
  for (char c : folder.substr(head.size())) {
    if (!is_word_char(c) && c != '_' && c != '.')
      return false;
  }
  return true;
}

}  // namespace

// Example: "a\r\nb\rc" becomes "a\nb\nc". A '\r' followed by '\n' consumes both and emits one
// '\n'.
std::string normalize_script_line_endings(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string staging_delimiter(const StagingKind& kind, std::string_view file_name,
                              std::uint64_t millis, std::string_view text) {
  // Example for kInstallStaging and "setup.sh": the head is "__TESSORAN_INSTALL_SCRIPT_setup_sh_",
  // and ssh::heredoc_delimiter then adds the milliseconds.
  std::string head(kind.delimiter_head);
  if (kind.file_name_in_delimiter) {
    std::string name(file_name);
    for (char& c : name) {
      if (c == '.')
        c = '_';
    }
    head += name + "_";
  }
  return ssh::heredoc_delimiter(head, millis, text);
}

std::string install_script_delimiter(std::string_view file_name, std::uint64_t millis,
                                     std::string_view text) {
  return staging_delimiter(kInstallStaging, file_name, millis, text);
}

// The sweep matches every "tessoran-studio-*" folder whatever its kind. The `case` line skips an
// owner file that is empty or holds anything but digits, so `kill -0` only ever sees a number.
// Because the mktemp step is chained with &&, a failed mktemp writes no owner file, prints no path
// and leaves a non-zero exit.
std::string staging_folder_command(std::string_view staging_id, const StagingKind& kind) {
  // Only folders of this user that carry an owner file are candidates, and only once the
  // connection that made them is gone: a staging in use by another session stays. A symbolic
  // link is never followed. `kill -0` is the shell's own, so this works where `ps` is missing.
  return fmt::format(
      "for d in /tmp/tessoran-studio-*; do\n"
      "  [ -d \"$d\" ] && [ ! -L \"$d\" ] && [ -O \"$d\" ] && [ -f \"$d/{0}\" ] || continue\n"
      "  p=$(cat \"$d/{0}\")\n"
      "  case \"$p\" in ''|*[!0-9]*) continue ;; esac\n"
      "  kill -0 \"$p\" 2>/dev/null || rm -rf \"$d\"\n"
      "done\n"
      "d=$(mktemp -d {1}{2}-XXXXXX) && echo \"$PPID\" > \"$d/{0}\" && echo \"$d\"",
      kStagingOwnerFile, kind.folder_prefix, staging_id);
}

std::string stage_script_command(
    std::string_view remote_path, std::string_view delimiter, std::string_view text,
    const std::vector<std::pair<std::string, std::string>>& companions) {
  // `set -e`: a copy that could not be written is never made executable and reported as staged.
  const std::string target = fmt::format("\"{}\"", remote_path);
  // The target is quoted once here and reused for chmod, so the script path always reaches the
  // shell in double quotes.
  std::string command = "set -e\n" + ssh::heredoc_write(target, delimiter, text);
  for (const auto& [path, companion] : companions) {
    command += "\n" + ssh::heredoc_write(fmt::format("\"{}\"", path), delimiter, companion);
  }
  return command + fmt::format("\nchmod +x {}", target);
}

Result<std::string> make_remote_staging_folder(const ssh::SshSession& session,
                                               std::string_view staging_id,
                                               const StagingKind& kind) {
  // The id is checked before any remote command is sent, because it enters the mktemp template
  // unquoted.
  if (!is_plain_staging_id(staging_id))
    return fail(fmt::format("invalid staging id: {}", staging_id));
  auto made = ssh::run_remote_command(session, staging_folder_command(staging_id, kind));
  if (!made)
    return fail(std::move(made.error()));
  if (made->exit_status != 0) {
    return fail(ssh::remote_failure_text(kind.folder_failure, *made));
  }
  // Trimming drops the line feed that `echo` added after the path.
  std::string folder(trim_white_space(made->stdout_text));
  // The path goes into later commands in double quotes: only a name our template can give is
  // taken.
  if (!is_made_from_template(folder, staging_id, kind)) {
    return fail(fmt::format("{}: unexpected path '{}'", kind.folder_failure, folder));
  }
  return folder;
}

Result<RemoteStaging> stage_remote_script(const ssh::SshSession& session,
                                          std::string_view staging_id,
                                          const std::vector<StepScript>& scripts,
                                          std::string* made_folder, const StagingKind& kind,
                                          const std::vector<StagedText>& texts) {
  auto folder = make_remote_staging_folder(session, staging_id, kind);
  if (!folder)
    return fail(std::move(folder.error()));
  // Set as soon as the folder exists and before any script is sent, so a later failure still
  // leaves the caller the path to remove.
  if (made_folder != nullptr)
    *made_folder = *folder;
  RemoteStaging staging{*folder, {}};
  std::vector<std::pair<std::string, std::string>> companions;
  std::string companion_texts;
  // Every text name is checked before any script is sent. A bad name fails with the folder already
  // made.
  for (const StagedText& text : texts) {
    if (!is_plain_file_name(text.name))
      return fail(fmt::format("invalid staged file name: {}", text.name));
    companions.emplace_back(fmt::format("{}/{}", *folder, text.name), text.text);
    // The companion texts are gathered so that the first script's delimiter is also chosen against
    // them. One delimiter closes every here-document in that command.
    companion_texts += text.text + "\n";
  }
  for (const StepScript& script : scripts) {
    const std::string name = script.script.filename().string();
    if (!is_plain_file_name(name))
      return fail(fmt::format("invalid script path: {}", script.script.string()));
    auto text = read_script(script.script, kind);
    if (!text)
      return fail(std::move(text.error()));
    const std::string normalized = normalize_script_line_endings(std::move(*text));
    const std::string remote_path = fmt::format("{}/{}", *folder, name);
    // Each script gets a delimiter of its own, from the current clock and only the texts its
    // command carries.
    const std::string delimiter =
        staging_delimiter(kind, name, unix_millis_now(), companion_texts + normalized);
    auto sent = ssh::run_remote_command(
        session, stage_script_command(remote_path, delimiter, normalized, companions));
    if (!sent)
      return fail(std::move(sent.error()));
    if (sent->exit_status != 0) {
      return fail(ssh::remote_failure_text(
          fmt::format("failed to stage remote {} '{}'", kind.script_noun, name), *sent));
    }
    staging.steps.push_back({script.title, remote_path});
    // Clearing after the first script means later commands carry just their script, and their
    // delimiter is checked against just that text.
    companions.clear();
    companion_texts.clear();
  }
  return staging;
}

void remove_remote_staging(const ssh::SshSession& session, std::string_view folder) {
  // An empty path, as left when no folder was made, sends no command.
  if (folder.empty())
    return;
  (void)ssh::run_remote_command(session, fmt::format("rm -rf \"{}\"", folder));
}

}  // namespace studio::runtime
