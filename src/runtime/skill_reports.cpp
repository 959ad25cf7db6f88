/*
 * Gathers the runtime's skill statuses from the CLI's `skills check` and `skills list` JSON
 * reports, locally or over SSH, into RuntimeSkillEntries. read_skill_check_report merges the check
 * report's name lists into one entry per lower-cased name. read_skill_list_report keeps each
 * listed skill's own fields. Local loading tries the reports in a fixed order, first without and
 * then with preparing the runtime, and keeps the first that succeeds; remote loading runs check
 * and then list in one session. Skill folders in the local agent workspace that no report named
 * are added as ready entries.
 */
#include "runtime/skill_reports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <system_error>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/config_document.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/local_runtime.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The requirement kinds read from a `missing` object. missing_only_credentials sorts each read
// text by the part before its first ':' into credentials (env, config) and blockers (bins,
// anyBins, os).
constexpr std::array<std::string_view, 5> kRequirementKinds{"bins", "anyBins", "env", "config",
                                                            "os"};

// A session long enough for a `timeout 45` query plus its login shell.
constexpr std::chrono::seconds kRemoteSkillsTimeout{60};

// The trimmed text member, when it is a text that is not blank.
std::optional<std::string> trimmed_text(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) {
    return std::nullopt;
  }
  std::string_view text = trim_white_space(member->get_ref<const std::string&>());
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

// Only a JSON true counts. A missing member, the string "true" or a number reads as false.
bool flag(const json& object, std::string_view key) {
  auto member = object.find(key);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

// The id of the first install option, when `install` is a non-empty array whose first element
// has a non-blank text `id`.
std::optional<std::string> first_install_id(const json& object) {
  auto install = object.find("install");
  if (install == object.end() || !install->is_array() || install->empty()) {
    return std::nullopt;
  }
  // trimmed_text gives nothing for a first element that is not an object, so an install list of
  // bare strings yields no id.
  return trimmed_text(install->front(), "id");
}

const json* array_member(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  auto member = object.find(key);
  return member != object.end() && member->is_array() ? &*member : nullptr;
}

// Both fields start as the name. read_skill_list_report replaces skill_key when the item carries
// its own.
RuntimeSkillEntry named_entry(std::string name) {
  RuntimeSkillEntry entry;
  entry.skill_key = name;
  entry.name = std::move(name);
  return entry;
}

// The check report is an object; a log line's small array before it must not stand in for it.
Result<json> report_json(std::string_view report, std::string_view output) {
  return report == "check" ? parse_cli_json_object(output) : parse_cli_json_output(output);
}

// Whether the value holds any of the check report's lists. A failed check may print an error
// object instead, which is no report of the skills.
bool holds_check_lists(const json& value) {
  return std::ranges::any_of(
      std::array<std::string_view, 4>{"eligible", "disabled", "blocked", "missingRequirements"},
      [&](std::string_view list) { return array_member(value, list) != nullptr; });
}

Result<RuntimeSkillEntries> local_report(std::string_view report, bool prepare_runtime) {
  if (prepare_runtime) {
    if (auto prepared = ensure_local_runtime(true); !prepared) {
      return fail(prepared.error());
    }
  }
  auto output = run_local_tessoran_cli({"skills", std::string(report), "--json"});
  if (!output) {
    return fail(output.error());
  }
  auto value = report_json(report, *output);
  if (!value) {
    return fail(value.error());
  }
  return report == "check" ? read_skill_check_report(*value) : read_skill_list_report(*value);
}

// The first query that succeeds; the last failure when none does.
template <class... Queries>
Result<RuntimeSkillEntries> first_success(Queries... queries) {
  // The result starts as a failure, so the first query always runs. Each later query runs only
  // while the result is still a failure, in the order given, and when all of them fail the last
  // failure's text is kept.
  Result<RuntimeSkillEntries> result = fail(std::string());
  auto attempt = [&](auto& query) {
    if (!result) {
      result = query();
    }
  };
  (attempt(queries), ...);
  return result;
}

// Example: "skills list exit=2: boom". With blank stderr it is just "skills list exit=2".
std::string exit_part(std::string_view report, const ssh::RemoteCommandOutput& output) {
  std::string text = fmt::format("skills {} exit={}", report, output.exit_status);
  std::string_view error = trim_white_space(output.stderr_text);
  if (!error.empty()) {
    text += ": ";
    text += error;
  }
  return text;
}

}  // namespace

std::vector<std::string> read_missing_requirements(const json& missing) {
  if (!missing.is_object()) {
    return {};
  }
  // A value that is not an object, such as an array or a string, gives no requirements instead of
  // a failure.
  return collect_joined_json_string_lists(missing, kRequirementKinds);
}

RuntimeSkillEntries read_skill_list_report(const json& report) {
  const json* skills = array_member(report, "skills");
  if (skills == nullptr) {
    return {};
  }
  return collect_items(*skills, [](const json& item) -> std::optional<RuntimeSkillEntry> {
    auto name = trimmed_text(item, "name");
    if (!name) {
      return std::nullopt;
    }
    RuntimeSkillEntry entry = named_entry(std::move(*name));
    if (auto key = trimmed_text(item, "skillKey")) {
      entry.skill_key = std::move(*key);
    }
    entry.recommended_install_id = first_install_id(item);
    entry.eligible = flag(item, "eligible");
    entry.disabled = flag(item, "disabled");
    entry.installed = flag(item, "installed");
    // Without a `missing` member, the entry keeps its default list.
    if (auto missing = item.find("missing"); missing != item.end()) {
      entry.missing = read_missing_requirements(*missing);
    }
    return entry;
  });
}

RuntimeSkillEntries read_skill_check_report(const json& report) {
  // Keyed by lower-cased name, and insert_or_assign replaces, so a name found in several lists
  // keeps only the last one's entry. The order is eligible, disabled, blocked,
  // missingRequirements. A skill listed both as eligible and as blocked ends up disabled with
  // "blocked: allowlist" and no longer eligible.
  std::map<std::string, RuntimeSkillEntry> table;
  auto put = [&](RuntimeSkillEntry entry) {
    std::string key = ascii_lower(entry.name);
    table.insert_or_assign(std::move(key), std::move(entry));
  };
  auto names = [&](std::string_view list, auto&& make) {
    if (const json* items = array_member(report, list)) {
      for (const std::string& name : collect_json_strings(*items)) {
        RuntimeSkillEntry entry = named_entry(name);
        make(entry);
        put(std::move(entry));
      }
    }
  };
  names("eligible", [](RuntimeSkillEntry& e) { e.eligible = true; });
  names("disabled", [](RuntimeSkillEntry& e) { e.disabled = true; });
  names("blocked", [](RuntimeSkillEntry& e) {
    e.disabled = true;
    e.missing = {"blocked: allowlist"};
  });
  if (const json* items = array_member(report, "missingRequirements")) {
    for (const json& item : *items) {
      auto name = trimmed_text(item, "name");
      if (!name) {
        continue;
      }
      RuntimeSkillEntry entry = named_entry(std::move(*name));
      if (auto missing = item.find("missing"); missing != item.end()) {
        entry.missing = read_missing_requirements(*missing);
      }
      entry.recommended_install_id = first_install_id(item);
      put(std::move(entry));
    }
  }
  return collect_map_entries(std::move(table));
}

const RuntimeSkillEntry* find_skill_status_entry(const RuntimeSkillEntries& entries,
                                                 std::string_view key, std::string_view name) {
  // Both wanted values are trimmed and lower-cased. Each entry's fields are lower-cased but not
  // trimmed.
  const std::string wanted_key = ascii_lower(trim_white_space(key));
  const std::string wanted_name = ascii_lower(trim_white_space(name));
  if (wanted_key.empty() && wanted_name.empty()) {
    return nullptr;
  }
  // The first entry that matches by key or by name wins, in the entries' order. A name match early
  // in the list beats a key match later on.
  for (const RuntimeSkillEntry& entry : entries) {
    if (!wanted_key.empty() && ascii_lower(entry.skill_key) == wanted_key) {
      return &entry;
    }
    if (!wanted_name.empty() && ascii_lower(entry.name) == wanted_name) {
      return &entry;
    }
  }
  return nullptr;
}

bool missing_only_credentials(const std::vector<std::string>& missing) {
  bool credential = false;
  for (const std::string& text : missing) {
    // With no ':' present, substr takes the whole text, so a bare "env" counts as an env
    // requirement.
    std::string kind = ascii_lower(std::string_view(text).substr(0, text.find(':')));
    if (kind == "env" || kind == "config") {
      credential = true;
    } else if (kind == "bins" || kind == "anybins" || kind == "os") {
      // Any binary or OS requirement settles the answer as false, whatever came before. Texts of
      // any other kind are ignored, and an empty list gives false.
      return false;
    }
  }
  return credential;
}

SkillStatusWord skill_status_word(const RuntimeSkillEntry& entry) {
  const bool credentials_only = missing_only_credentials(entry.missing);
  // Example: an entry that is eligible, not disabled and missing only "env: KEY" is
  // credentials-only. It gets "pending", and its installed flag is true through the eligible
  // branch.
  const bool ready = (entry.installed || entry.eligible) && !entry.disabled && !credentials_only;
  return SkillStatusWord{
      .status = ready ? "success" : "pending",
      .installed = entry.installed || (!entry.disabled && (entry.eligible || credentials_only)),
  };
}

Result<RuntimeSkillEntries> run_local_skills_check(bool prepare_runtime) {
  return local_report("check", prepare_runtime);
}

Result<RuntimeSkillEntries> run_local_skills_list(bool prepare_runtime) {
  return local_report("list", prepare_runtime);
}

Result<RuntimeSkillEntries> load_local_skill_records() {
  // Check comes before list, and both plain queries come before the prepared ones, so
  // ensure_local_runtime runs only after both plain queries have failed.
  auto entries = first_success(
      [] { return run_local_skills_check(false); }, [] { return run_local_skills_list(false); },
      [] { return run_local_skills_check(true); }, [] { return run_local_skills_list(true); });
  if (!entries) {
    return entries;
  }
  return list_workspace_skills(std::move(*entries));
}

Result<RuntimeSkillEntries> load_local_skills_json() {
  // The list report comes first here, and there are only three attempts: after a failing prepared
  // list, the prepared check is never tried.
  auto entries = first_success([] { return run_local_skills_list(false); },
                               [] { return run_local_skills_check(false); },
                               [] { return run_local_skills_list(true); });
  if (!entries) {
    return entries;
  }
  return list_workspace_skills(std::move(*entries));
}

std::string remote_skills_command(std::string_view report) {
  // On a host without `timeout`, the query has no limit of its own and only the session timeout
  // bounds it.
  return fmt::format(
      "if command -v timeout >/dev/null 2>&1; then timeout 45 tessoran skills {0} --json; "
      "else tessoran skills {0} --json; fi",
      report);
}

Result<RuntimeSkillEntries> run_remote_skills_commands(
    const records::RemoteTessoranConnectionRequest& connection) {
  auto session = ssh::open_ssh_session(connection, kRemoteSkillsTimeout);
  if (!session) {
    return fail(session.error());
  }
  auto check = ssh::run_remote_command_in_pty(*session, remote_skills_command("check"));
  if (!check) {
    return fail(check.error());
  }
  auto check_json = report_json("check", check->stdout_text);
  // A clean exit whose output is not a check object is a hard failure, and the list is never
  // tried.
  if (check->exit_status == 0 && !check_json) {
    return fail(check_json.error());
  }
  // A non-zero exit still counts when the output holds one of the check lists. An error object
  // instead moves on to the list report.
  if (check_json && (check->exit_status == 0 || holds_check_lists(*check_json))) {
    return read_skill_check_report(*check_json);
  }
  auto list = ssh::run_remote_command_in_pty(*session, remote_skills_command("list"));
  if (!list) {
    return fail(list.error());
  }
  // Any value that parses is read, even after a non-zero exit. A value without a "skills" array
  // gives no entries.
  auto list_json = parse_cli_json_output(list->stdout_text);
  if (list_json) {
    return read_skill_list_report(*list_json);
  }
  // Both exit texts appear only when the list also exited non-zero. A zero exit with unreadable
  // output reports just the parse error.
  if (list->exit_status != 0) {
    return fail(fmt::format("remote skills commands failed. {}; {}", exit_part("list", *list),
                            exit_part("check", *check)));
  }
  return fail(list_json.error());
}

Result<RuntimeSkillEntries> load_remote_skills_json(
    const records::RemoteTessoranConnectionRequest& connection) {
  return run_remote_skills_commands(connection);
}

RuntimeSkillEntries list_workspace_skills_in(const fs::path& workspace,
                                             RuntimeSkillEntries entries) {
  if (workspace.empty()) {
    return entries;
  }
  std::error_code error;
  // A missing or unreadable skills folder leaves the entries unchanged.
  fs::directory_iterator folder(workspace / "skills", error);
  if (error) {
    return entries;
  }
  for (const fs::directory_entry& item : folder) {
    std::error_code status_error;
    if (!item.is_directory(status_error) || status_error) {
      continue;
    }
    // The lossy conversion keeps a name that is not UTF-8 usable as text. Folders whose name
    // starts with '.' are skipped.
    std::string name(trim_white_space(utf8_lossy(item.path().filename().string())));
    if (name.empty() || name.starts_with('.') ||
        find_skill_status_entry(entries, name, name) != nullptr) {
      continue;
    }
    RuntimeSkillEntry entry = named_entry(std::move(name));
    // A folder on its own counts as eligible and installed.
    entry.eligible = true;
    entry.installed = true;
    entries.push_back(std::move(entry));
  }
  return entries;
}

RuntimeSkillEntries list_workspace_skills(RuntimeSkillEntries entries) {
  return list_workspace_skills_in(local_agent_workspace_dir(), std::move(entries));
}

bool workspace_has_skill_folder(std::string_view slug) {
  std::string_view name = trim_white_space(slug);
  // A slug comes from outside (the registry, the interface): only a plain folder name may be
  // looked at, never a path that leaves the skills folder.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return false;
  }
  fs::path workspace = local_agent_workspace_dir();
  if (workspace.empty()) {
    return false;
  }
  std::error_code error;
  // The error-code form answers false on any failure instead of throwing.
  return fs::is_directory(workspace / "skills" / std::string(name), error);
}

}  // namespace studio::runtime
