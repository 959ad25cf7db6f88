/*
 * Prepares and runs the backup and restore scripts. For a run on this machine,
 * `write_support_files` makes a private temporary folder with `components.txt` and `assets.tsv`,
 * and `backup_script_env` names those files in the environment. `run_backup_script` then resolves
 * the backup folder and the script, builds the child with `backup_script_process`, runs it and
 * turns a non-zero exit into a failure that carries the output. For the host,
 * `stage_remote_backup_script` copies the Linux script and the same two files into a host folder.
 * `remote_backup_script_command` builds the bash line that points the script at them, and the
 * caller runs it and removes the folder.
 */
#include "backups/backup_script.hpp"

#include <fmt/format.h>

#include "backups/backup_assets.hpp"
#include "backups/backup_folder.hpp"
#include "common/clock.hpp"
#include "host/files.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/program_location.hpp"
#include "runtime/remote_staging.hpp"
#include "runtime/target_os.hpp"
#include "ssh/command.hpp"

namespace studio::backups {

namespace {

Result<runtime::StagingFolder> make_support_dir(std::string_view prefix,
                                                std::string_view failure_head) {
  // The failure text shows the folder pattern under the temporary folder, for example
  // `<tmp>/tessoran-studio-restore-XXXXXX`, because no real path exists when creation fails.
  const std::filesystem::path parent = host::current().temp_dir();
  auto made = host::make_private_temp_dir(parent, prefix);
  if (!made) {
    return fail(fmt::format("{} '{}': {}", failure_head,
                            (parent / (std::string(prefix) + "XXXXXX")).string(), made.error()));
  }
  return runtime::StagingFolder(std::move(*made));
}

}  // namespace

Result<void> write_support_file(const std::filesystem::path& path,
                                const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += '\n';
  }
  // Lines {"config","skills"} give "config\nskills\n". No lines give a file holding a single "\n",
  // never an empty one.
  if (lines.empty()) {
    content = "\n";
  }
  if (auto written = host::replace_file_atomically(path, content); !written) {
    return fail(
        fmt::format("failed to write support file '{}': {}", path.string(), written.error()));
  }
  return {};
}

Result<runtime::StagingFolder> write_support_files(std::string_view prefix,
                                                   std::string_view failure_head,
                                                   const std::vector<std::string>& components,
                                                   const std::vector<std::string>& asset_lines) {
  auto support = make_support_dir(prefix, failure_head);
  if (!support) {
    return fail(std::move(support.error()));
  }
  // `components.txt` is written before `assets.tsv`. On the first failure `support` goes out of
  // scope, which removes the folder with anything already written.
  for (const auto& [name, lines] :
       {std::pair{"components.txt", &components}, std::pair{"assets.tsv", &asset_lines}}) {
    if (auto written = write_support_file(support->path() / name, *lines); !written) {
      return fail(std::move(written.error()));
    }
  }
  return support;
}

// These names must match the file names written by `write_support_files`.
EnvPairs backup_script_env(const std::filesystem::path& support_dir) {
  return {{"TESSORAN_BACKUP_COMPONENTS_FILE", (support_dir / "components.txt").string()},
          {"TESSORAN_BACKUP_ASSETS_FILE", (support_dir / "assets.tsv").string()}};
}

std::optional<std::filesystem::path> backup_script_path(const App& app,
                                                        std::string_view target_word,
                                                        std::string_view script_name) {
  // Either a missing resource folder or a missing scripts folder means no script path.
  std::optional<std::filesystem::path> scripts;
  if (auto resources = app.resource_dir()) {
    scripts = runtime::script_resources_dir(*resources);
  }
  if (!scripts) {
    return std::nullopt;
  }
  // For target "linux" and name "restore_tessoran" this gives
  // `<scripts>/backup_restore/linux/restore_tessoran.sh`.
  std::filesystem::path path =
      *scripts / "backup_restore" / std::string(target_word) /
      fmt::format("{}.{}", script_name, runtime::script_extension(target_word));
  std::error_code ec;
  // An error while checking counts the same as a missing file.
  if (!std::filesystem::exists(path, ec)) {
    return std::nullopt;
  }
  return path;
}

host::ProcessSpec backup_script_process(std::string_view system_word,
                                        const std::filesystem::path& script,
                                        const std::vector<std::string>& args,
                                        const std::filesystem::path& backup_dir,
                                        const EnvPairs& env,
                                        const std::optional<std::string>& child_path) {
  host::ProcessSpec spec;
  // On Windows, `PATH` is set only when `child_path` is given, and it goes into the environment
  // before `BACKUP_DIR` and the caller's pairs.
  if (system_word == runtime::kTargetWindows) {
    spec.program = "powershell";
    spec.args = runtime::powershell_file_args(script.string());
    if (child_path) {
      spec.env.emplace_back("PATH", *child_path);
    }
  } else {
    spec.program = "sh";
    spec.args = {script.string()};
  }
  // Caller arguments come after the script, for example `sh <script> <archive path>`.
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env.emplace_back("BACKUP_DIR", backup_dir.string());
  for (const auto& [name, value] : env) {
    spec.env.emplace_back(name, value);
  }
  return spec;
}

Result<std::string> run_backup_script(const App& app,
                                      const std::optional<records::BackupScopeRequest>& scope,
                                      std::string_view script_name,
                                      const std::vector<std::string>& args, const EnvPairs& env) {
  const host::Host& host = host::current();
  const std::string_view target = host.system_word();
  auto backup_dir = resolve_backup_dir(app, scope);
  if (!backup_dir) {
    return fail(std::move(backup_dir.error()));
  }
  auto script = backup_script_path(app, target, script_name);
  if (!script) {
    return fail(
        fmt::format("missing backup/restore script '{}' for target '{}'", script_name, target));
  }
  std::optional<std::string> child_path;
  // The `PATH` override is computed only for Windows children, so elsewhere
  // `backup_script_process` gets none.
  if (target == runtime::kTargetWindows) {
    child_path = runtime::child_path_value();
  }
  auto ran = host.run(backup_script_process(target, *script, args, *backup_dir, env, child_path));
  if (!ran) {
    return fail(fmt::format("failed to run backup script '{}': {}", script->string(), ran.error()));
  }
  std::string output = runtime::join_process_output(ran->stdout_bytes, ran->stderr_bytes);
  // Output is joined before the exit code is checked, so a failure message can include it. With no
  // output the message ends at the exit code.
  if (ran->exit_code != 0) {
    const auto code = static_cast<std::int32_t>(ran->exit_code);
    if (output.empty()) {
      return fail(
          fmt::format("backup/restore script '{}' failed (exit code: {})", script->string(), code));
    }
    return fail(fmt::format("backup/restore script '{}' failed (exit code: {}). {}",
                            script->string(), code, output));
  }
  return output;
}

namespace {

// Staging folders on the host start with the prefix `/tmp/tessoran-studio-backup-`, and the second
// text heads the failure when one cannot be made.
constexpr runtime::StagingKind kBackupStaging{"/tmp/tessoran-studio-backup-",
                                              "failed to create remote backup staging directory",
                                              "backup script", "__TESSORAN_BACKUP_STAGE_", false};

// The lines joined by line feeds, without one at the end: the here-document adds it.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // {"a","b"} gives "a\nb", and no lines give "".
    text += (i == 0 ? "" : "\n") + lines[i];
  }
  return text;
}

}  // namespace

Result<RemoteBackupStaging> stage_remote_backup_script(
    const App& app, const ssh::SshSession& session, std::string_view script_name,
    const std::vector<records::BackupComponent>& components,
    const std::vector<std::string>& asset_lines) {
  // The current milliseconds become the staging id, so the host folder's name carries them.
  const std::string staging_id = std::to_string(unix_millis_now());
  // The script is looked for before anything is made on the host.
  auto script = backup_script_path(app, runtime::kTargetLinux, script_name);
  if (!script) {
    return fail(fmt::format("missing backup/restore script '{}' for target '{}'", script_name,
                            runtime::kTargetLinux));
  }
  // `stage_remote_script` records here the folder it made. A failed staging can then remove that
  // folder even though `staged` holds no result.
  std::string made_folder;
  auto staged = runtime::stage_remote_script(
      session, staging_id, {runtime::StepScript{std::string(script_name), *script}}, &made_folder,
      kBackupStaging,
      {{"components.txt", joined_lines(component_words(components))},
       {"assets.tsv", joined_lines(asset_lines)}});
  if (!staged) {
    runtime::remove_remote_staging(session, made_folder);
    return fail(std::move(staged.error()));
  }
  // `steps.front()` is the single script passed in, now at its path on the host.
  return RemoteBackupStaging{staged->folder, staged->steps.front().remote_path};
}

std::string remote_backup_script_command(const RemoteBackupStaging& staging, bool with_backup_dir,
                                         std::string_view archive_word) {
  // Restores pass `false` and let the script use the archive's path. With `true`, the script is
  // given the host's own backup folder.
  std::string command = with_backup_dir ? "BACKUP_DIR=\"$HOME/.tessoran/backups\" " : "";
  command +=
      fmt::format("TESSORAN_BACKUP_COMPONENTS_FILE={} TESSORAN_BACKUP_ASSETS_FILE={} /bin/bash {}",
                  ssh::shell_single_quote(staging.folder + "/components.txt"),
                  ssh::shell_single_quote(staging.folder + "/assets.tsv"),
                  ssh::shell_single_quote(staging.script));
  // The archive word is appended unquoted, so the host shell expands it. An empty word adds no
  // argument.
  if (!archive_word.empty()) {
    command += fmt::format(" {}", archive_word);
  }
  return command;
}

}  // namespace studio::backups
