/*
 * Turns a skill's missing-requirement texts into groups of program names and makes them present,
 * on this machine or over SSH on a remote host, and installs a skill's install option through the
 * runtime's Node.js installer module or the remote registry CLI. install_groups walks the groups
 * and asks a resolve callback either to only probe a program or to probe and install it. The local
 * and remote resolvers each look for the program, run a package-table command only when it is
 * absent and has a row, then look again to decide the outcome. Any runner or SSH error stops the
 * whole operation at once.
 */
#include "skills/skill_installers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "host/host.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/config_document.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/program_location.hpp"
#include "skills/package_commands.hpp"
#include "skills/registry_cli.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::skills {

namespace {

namespace fs = std::filesystem;

// What became of one program.
enum class ProgramState { present, installed, missing };

// How one side looks for a program and installs it. `resolve` answers whether the program is
// there (install false), or installs it when it is not and a table row exists (install true).
using ResolveProgram = std::function<Result<ProgramState>(const std::string& name, bool install)>;

// Linear, ASCII-case-insensitive search, so "Git" and "git" count as the same program.
bool contains_name(const std::vector<std::string>& names, std::string_view name) {
  const std::string folded = ascii_lower(name);
  for (const std::string& known : names) {
    if (ascii_lower(known) == folded) {
      return true;
    }
  }
  return false;
}

// The groups resolved in order; a name met once stays met for later groups.
Result<std::vector<std::string>> install_groups(const std::vector<std::string>& missing,
                                                const ResolveProgram& resolve) {
  // Only programs that the resolver reports as newly installed go here; ones already present are
  // not listed.
  std::vector<std::string> installed;
  std::vector<std::string> unresolved;
  // The groups come from parse_required_bin_groups, so a name met in an earlier group never comes
  // up again.
  for (const std::vector<std::string>& group : parse_required_bin_groups(missing)) {
    bool met = false;
    // Alternatives: one already present is enough, before anything is installed.
    if (group.size() > 1) {
      for (const std::string& name : group) {
        // With install false the resolver only probes; nothing is installed while alternatives are
        // being checked.
        auto state = resolve(name, false);
        if (!state) {
          return fail(state.error());
        }
        if (*state == ProgramState::present) {
          met = true;
          break;
        }
      }
    }
    // A single-name group, or an anyBins group with nothing present, tries each name in order
    // until one resolves. For example, with {curl, wget} both absent, curl having no table row and
    // wget installing, curl gives missing, wget gives installed, and the loop stops.
    for (std::size_t i = 0; !met && i < group.size(); ++i) {
      auto state = resolve(group[i], true);
      if (!state) {
        return fail(state.error());
      }
      if (*state == ProgramState::installed) {
        installed.push_back(group[i]);
      }
      // A name that turns up present also meets the group, not only one that was installed.
      met = *state != ProgramState::missing;
    }
    // An unmet anyBins group reports all of its alternatives, not just the last one tried.
    if (!met) {
      unresolved.insert(unresolved.end(), group.begin(), group.end());
    }
  }
  // Unmet groups are reported only after every group has been tried. A resolver error instead
  // returns at once, and the names installed so far are lost from the answer.
  if (!unresolved.empty()) {
    return fail(fmt::format("missing requirements: bins: {}", fmt::join(unresolved, ", ")));
  }
  return installed;
}

Result<ProgramState> resolve_local_program(const std::string& name, bool install) {
  if (runtime::local_command_exists(name)) {
    return ProgramState::present;
  }
  if (!install) {
    return ProgramState::missing;
  }
  // The system word picks both the package-table row (winget on Windows, POSIX otherwise) and the
  // shell that runs it.
  const bool windows = host::current().system_word() == "windows";
  auto command = windows ? winget_install_command(name) : posix_install_command(name);
  // With no table row the program stays missing, and no command is run.
  if (!command) {
    return ProgramState::missing;
  }
  auto ran =
      windows ? runtime::run_powershell_command(*command) : runtime::run_bash_command(*command);
  // Only a failure of the runner is an error here. Whether the install worked is decided by
  // looking for the program again.
  if (!ran) {
    return fail(ran.error());
  }
  return runtime::local_command_exists(name) ? ProgramState::installed : ProgramState::missing;
}

// Both outputs trimmed, the non-empty ones joined by a line feed.
std::string joined_output(std::string_view stdout_text, std::string_view stderr_text) {
  return runtime::join_outputs(trim_white_space(stdout_text), trim_white_space(stderr_text));
}

std::string presence_command(std::string_view name) {
  // The name is single-quoted, so spaces or shell characters in it stay one word. An exit status
  // of 0 means the program was found.
  return fmt::format("command -v {} >/dev/null 2>&1", ssh::shell_single_quote(name));
}

Result<ProgramState> resolve_remote_program(
    const records::RemoteTessoranConnectionRequest& connection, const std::string& name,
    bool install) {
  // Each call opens its own session, so probing and then installing the alternatives of one group
  // opens several sessions in turn.
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto present = [&]() -> Result<bool> {
    auto probe = ssh::run_remote_command(*session, presence_command(name));
    if (!probe) {
      return fail(probe.error());
    }
    // Any nonzero exit counts as absent; only transport failures become errors.
    return probe->exit_status == 0;
  };
  auto before = present();
  if (!before) {
    return fail(before.error());
  }
  if (*before) {
    return ProgramState::present;
  }
  // With install false, or with no POSIX row, the answer is missing without running anything.
  auto command = install ? posix_install_command(name) : std::nullopt;
  if (!command) {
    return ProgramState::missing;
  }
  auto ran = ssh::run_remote_command(*session, *command);
  if (!ran) {
    return fail(ran.error());
  }
  // Unlike the local side, a nonzero exit from the install command fails the whole operation and
  // carries its trimmed output.
  if (ran->exit_status != 0) {
    std::string output = joined_output(ran->stdout_text, ran->stderr_text);
    if (output.empty()) {
      return fail(fmt::format("remote dependency install failed for '{}'", name));
    }
    return fail(fmt::format("remote dependency install failed for '{}'. {}", name, output));
  }
  // Even after a successful command the program must now be found, or it is reported missing.
  auto after = present();
  if (!after) {
    return fail(after.error());
  }
  return *after ? ProgramState::installed : ProgramState::missing;
}

// The bins or anyBins names of one missing text, and which of the two it is; nothing for other
// kinds.
std::optional<std::pair<bool, std::vector<std::string>>> required_bins_of(std::string_view text) {
  // Only the first colon splits kind from names. The kind is trimmed and lowercased: "anyBins:
  // curl, wget" gives (true, {curl, wget}), and "env: TOKEN" gives nothing.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string kind = ascii_lower(trim_white_space(text.substr(0, colon)));
  if (kind != "bins" && kind != "anybins") {
    return std::nullopt;
  }
  std::vector<std::string> names;
  // Empty pieces are dropped, so "bins: jq,,yq" yields jq and yq.
  for (std::string_view piece : split_fields(text.substr(colon + 1), ',')) {
    std::string_view name = trim_white_space(piece);
    if (!name.empty()) {
      names.emplace_back(name);
    }
  }
  return std::pair{kind == "anybins", std::move(names)};
}

// Node runs this with the five arguments that install_skill_via_runtime_module passes, in this
// order. It uses the first matching file in directory-listing order, falls back to an empty config
// when the JSON does not parse, and prints "null" when the installer answers nothing.
constexpr std::string_view kInstallerScript = R"js(
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const args = process.argv.slice(1);
if (args.length < 5) {
  throw new Error(`invalid installer args: expected 5, got ${args.length}`);
}
const [packageRoot, skillName, installId, workspaceDir, configArg = "{}"] = args;
const distDir = join(packageRoot, "dist");
const moduleName = readdirSync(distDir).find(
  (name) => name.startsWith("skills-install-") && name.endsWith(".js"));
if (!moduleName) {
  throw new Error(`skills-install module not found under ${distDir}`);
}
const loaded = await import(pathToFileURL(join(distDir, moduleName)).href);
const installSkill = typeof loaded.t === "function" ? loaded.t : loaded.installSkill;
if (typeof installSkill !== "function") {
  throw new Error(`installSkill export not found in ${moduleName}`);
}
let config = {};
try {
  config = JSON.parse(configArg === "-" ? readFileSync(0, "utf8") : configArg);
} catch {
  config = {};
}
const result = await installSkill({
  workspaceDir,
  skillName,
  installId,
  timeoutMs: 480000,
  config,
});
process.stdout.write(JSON.stringify(result ?? null));
)js";

}  // namespace

std::vector<std::vector<std::string>> parse_required_bin_groups(
    const std::vector<std::string>& missing) {
  // `seen` spans all texts, so repeats are dropped across texts. {"bins: jq, git", "anyBins: GIT,
  // curl"} gives {jq}, {git}, {curl}: git is now a required group of its own, and curl is the only
  // alternative left.
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> seen;
  for (const std::string& text : missing) {
    auto bins = required_bins_of(text);
    if (!bins) {
      continue;
    }
    auto& [alternatives, names] = *bins;
    std::vector<std::string> group;
    for (std::string& name : names) {
      if (contains_name(seen, name)) {
        continue;
      }
      seen.push_back(name);
      if (alternatives) {
        group.push_back(std::move(name));
      } else {
        groups.push_back({std::move(name)});
      }
    }
    // An anyBins text whose names were all seen earlier adds no empty group.
    if (!group.empty()) {
      groups.push_back(std::move(group));
    }
  }
  return groups;
}

// Flattens the groups, keeping their order.
std::vector<std::string> parse_required_bins(const std::vector<std::string>& missing) {
  std::vector<std::string> names;
  for (auto& group : parse_required_bin_groups(missing)) {
    for (auto& name : group) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

Result<std::vector<std::string>> install_skill_bins_local(const std::vector<std::string>& missing) {
  return install_groups(missing, resolve_local_program);
}

Result<std::vector<std::string>> install_skill_bins_remote(
    const records::RemoteTessoranConnectionRequest& connection,
    const std::vector<std::string>& missing) {
  // Capturing the connection by reference holds because install_groups finishes before this call
  // returns.
  return install_groups(missing, [&](const std::string& name, bool install) {
    return resolve_remote_program(connection, name, install);
  });
}

Result<fs::path> runtime_package_root(const fs::path& cli_path) {
  // The filename match ignores ASCII case, so TESSORAN.MJS also counts.
  if (ascii_lower(cli_path.filename().string()) == "tessoran.mjs") {
    fs::path folder = cli_path.parent_path();
    if (folder.empty()) {
      return fail("failed to resolve tessoran package root");
    }
    return folder;
  }
  // For example, /usr/local/bin/tessoran gives /usr/local, and then
  // /usr/local/lib/node_modules/tessoran. canonical fails when that folder does not exist, which
  // sets `error`.
  const fs::path prefix = cli_path.parent_path().parent_path();
  std::error_code error;
  fs::path root = prefix.empty()
                      ? fs::path()
                      : fs::canonical(prefix / "lib" / "node_modules" / "tessoran", error);
  if (root.empty() || error || !fs::is_directory(root, error)) {
    return fail("failed to derive tessoran package root from binary path");
  }
  return root;
}

std::string_view skill_installer_script() {
  return kInstallerScript;
}

Result<void> install_skill_via_runtime_module(std::string_view skill_name,
                                              std::string_view install_id) {
  auto cli = runtime::locate_tessoran_binary();
  if (!cli) {
    return fail(cli.error());
  }
  auto root = runtime_package_root(*cli);
  if (!root) {
    return fail(root.error());
  }
  std::error_code error;
  // Checked before the configuration is read, so a bad install layout fails without touching the
  // config.
  if (!fs::is_directory(*root / "dist", error)) {
    return fail(
        fmt::format("tessoran dist directory not found under '{}'", utf8_lossy(root->string())));
  }
  auto config_path = runtime::local_config_path();
  if (!config_path) {
    return fail(config_path.error());
  }
  auto config = runtime::read_local_config(*config_path);
  if (!config) {
    return fail(config.error());
  }
  std::string config_json;
  try {
    // nlohmann's dump throws on strings that are not valid UTF-8, and that exception becomes the
    // failure text here.
    config_json = config->dump();
  } catch (const std::exception& e) {
    return fail(fmt::format("failed to serialize config for skill installer: {}", e.what()));
  }
  auto home = runtime::local_home_dir();
  if (!home) {
    return fail(home.error());
  }
  auto node = runtime::locate_node_binary();
  if (!node) {
    return fail(node.error());
  }

  // The argument order matches the script's destructuring. "-" sends the configuration through
  // standard input instead of the command line, and the workspace is <home>/.tessoran/workspace.
  host::ProcessSpec spec{
      .program = *node,
      .args = {"--input-type=module", "-e", std::string(kInstallerScript),
               utf8_lossy(root->string()), std::string(skill_name), std::string(install_id),
               utf8_lossy((*home / ".tessoran" / "workspace").string()), "-"},
  };
  spec.stdin_text = std::move(config_json);
  // PATH is set for the child only when a value is available; otherwise the child inherits its
  // environment unchanged.
  if (auto path = runtime::child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  auto ran = host::current().run(spec);
  if (!ran) {
    return fail(fmt::format("failed to start skill installer module: {}", ran.error()));
  }
  // Both streams are joined before the JSON is parsed, and the same text appears in the exit-code
  // failure message.
  std::string output = runtime::join_process_output(ran->stdout_bytes, ran->stderr_bytes);
  if (ran->exit_code != 0) {
    const auto code = static_cast<std::int32_t>(ran->exit_code);
    if (output.empty()) {
      return fail(fmt::format("skill installer module failed (exit code: {})", code));
    }
    return fail(fmt::format("skill installer module failed (exit code: {}). {}", code, output));
  }
  auto answer = runtime::parse_cli_json_output(output);
  if (!answer) {
    return fail(answer.error());
  }
  // Success needs "ok" to be the boolean true: a string "true" or a missing key falls through to
  // the message or the generic failure.
  if (answer->is_object()) {
    auto ok = answer->find("ok");
    if (ok != answer->end() && ok->is_boolean() && ok->get<bool>()) {
      return {};
    }
    auto message = answer->find("message");
    if (message != answer->end() && message->is_string()) {
      // A message of only blanks is treated as absent, which leads to the generic text.
      std::string_view text = trim_white_space(message->get_ref<const std::string&>());
      if (!text.empty()) {
        return fail(fmt::format("Install failed: {}", text));
      }
    }
  }
  return fail("Install failed: installer returned non-ok status");
}

Result<void> install_skill_remote_via_registry(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view install_id) {
  // The CLI is bootstrapped before a separate long session is opened for the install.
  if (auto bootstrapped = bootstrap_remote_registry_cli(connection); !bootstrapped) {
    return fail(bootstrapped.error());
  }
  auto session = ssh::open_ssh_session(connection, ssh::kSshLongTimeout);
  if (!session) {
    return fail(session.error());
  }
  // When mossket is not found, the remote shell exits with 1 and the note on stderr. This gives
  // "remote skill install failed (exit code: 1). mossket not found".
  auto ran = ssh::run_remote_command(
      *session, fmt::format("if command -v mossket >/dev/null 2>&1; then mossket install {}; "
                            "else echo 'mossket not found' >&2; exit 1; fi",
                            ssh::shell_single_quote(install_id)));
  if (!ran) {
    return fail(ran.error());
  }
  if (ran->exit_status != 0) {
    std::string output = joined_output(ran->stdout_text, ran->stderr_text);
    if (output.empty()) {
      return fail(fmt::format("remote skill install failed (exit code: {})", ran->exit_status));
    }
    return fail(
        fmt::format("remote skill install failed (exit code: {}). {}", ran->exit_status, output));
  }
  return {};
}

}  // namespace studio::skills
