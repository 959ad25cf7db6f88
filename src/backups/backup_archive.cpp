/*
 * Reads a backup archive's manifest through the tar program, either locally as a child process or
 * on an SSH host as shell commands. Each read takes two steps: a listing to find the manifest
 * member, then an extraction of that member alone. Locally, both steps are cut short by stop
 * conditions that watch the output as it arrives; the remote commands run to completion. Archive
 * paths for the host are built as single shell words before they are placed in the commands.
 */
#include "backups/backup_archive.hpp"

#include <fmt/format.h>

#include "backups/backup_manifest.hpp"
#include "common/utf8.hpp"
#include "host/host.hpp"
#include "runtime/cli_output.hpp"
#include "ssh/command.hpp"

namespace studio::backups {

namespace {

// Windows is asked for tar.exe by name, and every other system word uses plain tar.
std::string tar_program() {
  return host::current().system_word() == "windows" ? "tar.exe" : "tar";
}

// "<head>: <joined output>", or the head alone when the program printed nothing.
std::string with_output(std::string head, const host::ProcessOutput& output) {
  // Output from both streams is joined, so the head carries whatever the program printed.
  std::string joined = runtime::join_process_output(output.stdout_bytes, output.stderr_bytes);
  return joined.empty() ? head : fmt::format("{}: {}", head, joined);
}

// Ends the listing once a whole line names the manifest: lines arrive in archive order, so the
// first such line can no longer change.
class ManifestLineSeen {
 public:
  bool operator()(const host::ProcessOutput& so_far) {
    std::string_view text = so_far.stdout_bytes;
    const std::size_t end = text.rfind('\n');
    // Only whole lines are judged. Without a new line feed past what was already scanned there is
    // nothing new, so a half-received name is never matched.
    if (end == std::string_view::npos || end + 1 <= scanned_) {
      return false;
    }
    // Only the newly completed lines are searched, so each byte is examined once, however often
    // the condition is asked.
    const bool seen = find_manifest_entry(text.substr(scanned_, end + 1 - scanned_)).has_value();
    scanned_ = end + 1;
    return seen;
  }

 private:
  std::size_t scanned_ = 0;
};

// Ends the extraction once the manifest's end line has arrived: `tar -x` would otherwise read the
// whole archive, in case the member occurs again.
bool manifest_end_seen(const host::ProcessOutput& so_far) {
  // The last line must be complete and equal the end line exactly. Output ending "\n<end line>\n"
  // matches, but a last line "x<end line>" does not.
  std::string_view text = so_far.stdout_bytes;
  if (!text.ends_with('\n')) {
    return false;
  }
  text.remove_suffix(1);
  return text.ends_with(kManifestEndLine) &&
         (text.size() == kManifestEndLine.size() ||
          text[text.size() - kManifestEndLine.size() - 1] == '\n');
}

}  // namespace

Result<std::string> read_local_backup_manifest(const std::filesystem::path& archive) {
  const std::string path = archive.string();
  host::ProcessSpec listing{.program = tar_program(), .args = {"-tzf", path}};
  // A fresh stateful condition is used for this run, so its scan position starts at zero.
  listing.stop_when = ManifestLineSeen{};
  auto listed = host::current().run(listing);
  const std::string inspect_head = fmt::format("failed to inspect backup archive '{}'", path);
  if (!listed) {
    return fail(fmt::format("{}: {}", inspect_head, listed.error()));
  }
  // A stopped run was ended here rather than by tar, so only a run that finished on its own has
  // its exit code checked.
  if (!listed->stopped && listed->exit_code != 0) {
    return fail(with_output(inspect_head, *listed));
  }
  auto member = find_manifest_entry(listed->stdout_bytes);
  if (!member) {
    return fail(fmt::format("failed to locate backup manifest in '{}'", path));
  }

  // The "--" keeps a member name that begins with "-" from being read as an option.
  host::ProcessSpec extraction{.program = tar_program(), .args = {"-xOf", path, "--", *member}};
  extraction.stop_when = manifest_end_seen;
  auto extracted = host::current().run(extraction);
  const std::string extract_head = fmt::format("failed to extract backup manifest from '{}'", path);
  if (!extracted) {
    return fail(fmt::format("{}: {}", extract_head, extracted.error()));
  }
  if (!extracted->stopped && extracted->exit_code != 0) {
    return fail(with_output(extract_head, *extracted));
  }
  // Invalid UTF-8 is replaced rather than failing, unlike the remote read, which returns the text
  // as printed.
  return utf8_lossy(extracted->stdout_bytes);
}

std::string host_folder_archive_word(std::string_view file_name) {
  // The folder is double-quoted so the remote shell expands $HOME, while the single-quoted name
  // stays literal even with spaces or "$". For example, "a b.tgz" becomes
  // "$HOME/.tessoran/backups/"'a b.tgz'.
  return "\"$HOME/.tessoran/backups/\"" + ssh::shell_single_quote(file_name);
}

std::string remote_path_archive_word(std::string_view path) {
  return ssh::shell_single_quote(path);
}

Result<std::string> read_remote_backup_manifest(const ssh::SshSession& session,
                                                std::string_view archive_word) {
  // On the host the listing has no stop condition and runs to the end.
  auto listed = ssh::run_remote_command(session, fmt::format("tar -tzf {}", archive_word));
  if (!listed) {
    return fail(std::move(listed.error()));
  }
  if (listed->exit_status != 0) {
    return fail(ssh::remote_failure_text("failed to inspect remote backup archive", *listed));
  }
  auto member = find_manifest_entry(listed->stdout_text);
  if (!member) {
    return fail("failed to locate backup manifest in remote archive");
  }
  auto extracted = ssh::run_remote_command(
      session, fmt::format("tar -xOf {} -- {}", archive_word, ssh::shell_single_quote(*member)));
  if (!extracted) {
    return fail(std::move(extracted.error()));
  }
  if (extracted->exit_status != 0) {
    return fail(ssh::remote_failure_text("failed to extract remote backup manifest", *extracted));
  }
  return std::move(extracted->stdout_text);
}

Result<HostArchive> open_host_archive(const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view requested,
                                      std::chrono::nanoseconds timeout) {
  // The name is checked first, so a bad name never opens a connection.
  auto name = validate_backup_file_name(requested);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto session = ssh::open_ssh_session(connection, timeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  return HostArchive{std::move(*name), std::move(*session)};
}

}  // namespace studio::backups
