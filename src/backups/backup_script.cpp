#include "backups/backup_script.hpp"

#include <fmt/format.h>

#include "backups/backup_folder.hpp"
#include "host/files.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/program_location.hpp"
#include "runtime/target_os.hpp"

namespace studio::backups {

Result<void> write_support_file(const std::filesystem::path& path,
                                const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += '\n';
  }
  if (lines.empty()) {
    content = "\n";
  }
  if (auto written = host::replace_file_atomically(path, content); !written) {
    return fail(
        fmt::format("failed to write support file '{}': {}", path.string(), written.error()));
  }
  return {};
}

Result<runtime::StagingFolder> make_support_dir(std::string_view prefix,
                                                std::string_view failure_head) {
  const std::filesystem::path parent = host::current().temp_dir();
  auto made = host::make_private_temp_dir(parent, prefix);
  if (!made) {
    return fail(fmt::format("{} '{}': {}", failure_head,
                            (parent / (std::string(prefix) + "XXXXXX")).string(), made.error()));
  }
  return runtime::StagingFolder(std::move(*made));
}

EnvPairs backup_script_env(const std::filesystem::path& support_dir) {
  return {{"TESSORAN_BACKUP_COMPONENTS_FILE", (support_dir / "components.txt").string()},
          {"TESSORAN_BACKUP_ASSETS_FILE", (support_dir / "assets.tsv").string()}};
}

std::optional<std::filesystem::path> backup_script_path(const App& app,
                                                        std::string_view target_word,
                                                        std::string_view script_name) {
  std::optional<std::filesystem::path> scripts;
  if (auto resources = app.resource_dir()) {
    scripts = runtime::script_resources_dir(*resources);
  }
  if (!scripts) {
    return std::nullopt;
  }
  std::filesystem::path path =
      *scripts / "backup_restore" / std::string(target_word) /
      fmt::format("{}.{}", script_name, runtime::script_extension(target_word));
  std::error_code ec;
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
  if (target == runtime::kTargetWindows) {
    child_path = runtime::child_path_value();
  }
  auto ran = host.run(backup_script_process(target, *script, args, *backup_dir, env, child_path));
  if (!ran) {
    return fail(fmt::format("failed to run backup script '{}': {}", script->string(), ran.error()));
  }
  std::string output = runtime::join_process_output(ran->stdout_bytes, ran->stderr_bytes);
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

}  // namespace studio::backups
