/*
 * Reads and writes the Tessoran configuration file in the remote user's home over SSH, opening a
 * new session for each call. A read prints the file or a sentinel line. A write sends one shell
 * script that prepares the folder, copies any existing file to a backup and writes the new text
 * through a here-document. The script then prints marker lines naming the paths, which
 * parse_remote_config_write_output picks out of standard output.
 */
#include "runtime/remote_config.hpp"

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "ssh/command.hpp"
#include "ssh/remote_file.hpp"

namespace studio::runtime {

namespace {

// Must stay equal to the text echoed by read_remote_config's command, which spells it out rather
// than using this constant.
constexpr std::string_view kNotFound = "__TESSORAN_CONFIG_NOT_FOUND__";
// Both markers must match the printf texts in kWriteEpilogue, which writes them literally.
constexpr std::string_view kConfigMarker = "__CONFIG_PATH__";
constexpr std::string_view kBackupMarker = "__BACKUP_PATH__";

// `set -e` stops the script at the first failed step so that a half-done write is reported, not
// answered as saved; `umask 077` keeps a new folder, file and backup copy private to the user.
// A backup copy never replaces an earlier one made in the same second.
constexpr std::string_view kWritePrologue =
    "set -e; umask 077; CONFIG_DIR=\"$HOME/.tessoran\"; "
    "CONFIG_PATH=\"$CONFIG_DIR/tessoran.json\"; mkdir -p \"$CONFIG_DIR\"; "
    "chmod 700 \"$CONFIG_DIR\" 2>/dev/null || true; BACKUP_PATH=\"\"; "
    "if [ -f \"$CONFIG_PATH\" ]; then "
    "BACKUP_STEM=\"$CONFIG_DIR/tessoran.backup-$(date +%s)\"; BACKUP_PATH=\"$BACKUP_STEM.json\"; "
    "BACKUP_N=2; while [ -e \"$BACKUP_PATH\" ]; do BACKUP_PATH=\"$BACKUP_STEM-$BACKUP_N.json\"; "
    "BACKUP_N=$((BACKUP_N + 1)); done; cp \"$CONFIG_PATH\" \"$BACKUP_PATH\"; fi; ";

// The config path is always printed. The backup line appears only when the prologue made a copy,
// such as tessoran.backup-<seconds>.json, or -2.json and -3.json when that name was already taken.
constexpr std::string_view kWriteEpilogue =
    "printf '__CONFIG_PATH__%s\\n' \"$CONFIG_PATH\"; "
    "if [ -n \"$BACKUP_PATH\" ]; then printf '__BACKUP_PATH__%s\\n' \"$BACKUP_PATH\"; fi";

// The first line starting with the marker wins, and the rest of that line is trimmed.
std::optional<std::string_view> marked_value(std::string_view output, std::string_view marker) {
  for (std::string_view line : collect_text_lines(output)) {
    if (line.starts_with(marker))
      return trim_white_space(line.substr(marker.size()));
  }
  return std::nullopt;
}

}  // namespace

std::string remote_config_delimiter(std::string_view text, std::uint64_t millis) {
  return ssh::heredoc_delimiter("__TESSORAN_REMOTE_CONFIG_", millis, text);
}

// The here-document's target is "$CONFIG_PATH" in double quotes, so the remote shell expands the
// variable the prologue set. Under set -e the epilogue runs only after the write succeeded, so its
// marker lines mean the file was written.
std::string remote_config_write_script(std::string_view config_text, std::string_view delimiter) {
  return fmt::format("{}{}\n{}", kWritePrologue,
                     ssh::heredoc_write("\"$CONFIG_PATH\"", delimiter, config_text),
                     kWriteEpilogue);
}

RemoteConfigWriteResult parse_remote_config_write_output(std::string_view stdout_text) {
  RemoteConfigWriteResult result;
  auto config = marked_value(stdout_text, kConfigMarker);
  // With no config marker the default location is assumed.
  result.config_path = config ? std::string(*config) : "~/.tessoran/tessoran.json";
  if (auto backup = marked_value(stdout_text, kBackupMarker); backup && !backup->empty()) {
    result.backup_path = std::string(*backup);
  }
  return result;
}

Result<std::optional<std::string>> read_remote_config(
    const records::RemoteTessoranConnectionRequest& connection) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session)
    return fail(session.error());
  auto output = ssh::run_remote_command(
      *session,
      "if [ -f ~/.tessoran/tessoran.json ]; then cat ~/.tessoran/tessoran.json; "
      "else echo __TESSORAN_CONFIG_NOT_FOUND__; fi");
  if (!output)
    return fail(output.error());
  if (output->exit_status != 0) {
    std::string_view err = trim_white_space(output->stderr_text);
    if (err.empty()) {
      return fail(fmt::format("remote command failed with exit code {}", output->exit_status));
    }
    return fail(
        fmt::format("remote command failed with exit code {}: {}", output->exit_status, err));
  }
  std::string_view text = trim_white_space(output->stdout_text);
  // An empty output and the sentinel both mean no file: success with no text.
  if (text.empty() || text == kNotFound)
    return std::optional<std::string>{};
  return std::optional<std::string>{std::string(text)};
}

Result<RemoteConfigWriteResult> write_remote_config(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view config_text) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session)
    return fail(session.error());
  std::string delimiter = remote_config_delimiter(config_text, unix_millis_now());
  auto output =
      ssh::run_remote_command(*session, remote_config_write_script(config_text, delimiter));
  if (!output)
    return fail(output.error());
  // Any failed step, the set -e stop included, ends up here with its standard error.
  if (output->exit_status != 0) {
    std::string_view err = trim_white_space(output->stderr_text);
    if (err.empty()) {
      return fail(fmt::format("failed to write remote tessoran config (exit code: {})",
                              output->exit_status));
    }
    return fail(fmt::format("failed to write remote tessoran config (exit code: {}): {}",
                            output->exit_status, err));
  }
  return parse_remote_config_write_output(output->stdout_text);
}

}  // namespace studio::runtime
