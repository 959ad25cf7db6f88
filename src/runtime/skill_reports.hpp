#pragma once

// The runtime's skills as it reports them, on this machine or on a remote host: its two skill
// reports (`skills check --json`, `skills list --json`) read into one entry per skill, the local
// agent workspace's skill folders added to them, and the rules that judge one entry (lookup,
// status word, installed flag). The skill features and the dashboard's skill counts read skills
// only through these calls.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::runtime {

// One skill as the runtime reports it.
struct RuntimeSkillEntry {
  std::string name;       // trimmed, never empty
  std::string skill_key;  // trimmed; the name when the runtime gives none
  // One text per kind of missing requirement, "<kind>: <items joined by ', '>" in the order bins,
  // anyBins, env, config, os; or the single text "blocked: allowlist".
  std::vector<std::string> missing;
  std::optional<std::string> recommended_install_id;  // the id of the first install option
  bool eligible = false;
  bool disabled = false;
  bool installed = false;  // only the list report and workspace folders set it

  bool operator==(const RuntimeSkillEntry&) const = default;
};
using RuntimeSkillEntries = std::vector<RuntimeSkillEntry>;

// ---------------------------------------------------------------------------------------------
// Reading the reports (pure)

// `skills list --json`: one entry per element of the top-level `skills` array that is an object
// with a non-blank text `name`, in the report's order; other elements are skipped. Only the JSON
// value true sets a flag.
RuntimeSkillEntries read_skill_list_report(const nlohmann::json& report);

// `skills check --json`: the names of `eligible`, `disabled` and `blocked` and the objects of
// `missingRequirements`, read in that order into one entry per ASCII-case-folded name, a later
// list replacing an earlier entry whole. Entries come out ordered by that folded name.
RuntimeSkillEntries read_skill_check_report(const nlohmann::json& report);

// The missing-requirement texts of a report's `missing` object (nothing for any other value).
std::vector<std::string> read_missing_requirements(const nlohmann::json& missing);

// ---------------------------------------------------------------------------------------------
// Judging entries (pure)

// The first entry whose skill key equals `key` or whose name equals `name`, both trimmed and
// compared ASCII-case-insensitively, the key tested first; a blank key or name takes no part.
const RuntimeSkillEntry* find_skill_status_entry(const RuntimeSkillEntries& entries,
                                                 std::string_view key, std::string_view name);

// True when the missing texts name a credential kind (env, config) and no hard kind (bins,
// anyBins, os); other kinds ("blocked") do not count. An empty list gives false.
bool missing_only_credentials(const std::vector<std::string>& missing);

struct SkillStatusWord {
  std::string_view status;  // "success" or "pending"
  bool installed = false;
};

// "success" when the entry is installed or eligible, not disabled and not waiting only for
// credentials; installed when it is marked so, or is not disabled and is eligible or waits only
// for credentials.
SkillStatusWord skill_status_word(const RuntimeSkillEntry& entry);

// ---------------------------------------------------------------------------------------------
// Queries

// The runtime CLI's `skills check --json` on this machine, read as a check report. With
// `prepare_runtime` the runtime and its gateway are made ready first (ensure_local_runtime); that
// preparation's failure is the answer. Texts of the CLI runner and the JSON search pass unchanged.
Result<RuntimeSkillEntries> run_local_skills_check(bool prepare_runtime);

// The same with `skills list --json`, read as a list report.
Result<RuntimeSkillEntries> run_local_skills_list(bool prepare_runtime);

// The records of this machine for the status commands: the first success of check, list, check
// after preparation, list after preparation (the last failure when none succeeds), with the
// workspace folders added.
Result<RuntimeSkillEntries> load_local_skill_records();

// The installed-skill list of this machine for the registry features: the first success of list,
// check, list after preparation, with the workspace folders added.
Result<RuntimeSkillEntries> load_local_skills_json();

// The skills of a remote host, on one session of its own (60 s): the check report in a login
// shell on a pseudo-terminal (taken even from a failed run when it printed JSON), else the list
// report; `timeout 45` bounds each where the host has `timeout`. Both failing without JSON:
// "remote skills commands failed. skills list exit=<code>; skills check exit=<code>".
Result<RuntimeSkillEntries> run_remote_skills_commands(
    const records::RemoteTessoranConnectionRequest& connection);

// run_remote_skills_commands, for the registry features.
Result<RuntimeSkillEntries> load_remote_skills_json(
    const records::RemoteTessoranConnectionRequest& connection);

// The two shell lines the remote query runs in its login shell ("check" or "list").
std::string remote_skills_command(std::string_view report);

// ---------------------------------------------------------------------------------------------
// Workspace skill folders (this machine)

// `entries` with one installed, eligible, enabled entry appended per folder of the local agent
// workspace's `skills` folder that names no entry yet (listing order; names trimmed; hidden and
// blank names skipped). Unchanged when the workspace or its `skills` folder cannot be read.
RuntimeSkillEntries list_workspace_skills(RuntimeSkillEntries entries);

// The same for an explicit workspace folder.
RuntimeSkillEntries list_workspace_skills_in(const std::filesystem::path& workspace,
                                             RuntimeSkillEntries entries);

// Whether the local agent workspace holds the folder skills/<trimmed slug>. A blank slug, no
// workspace or anything but a folder gives false.
bool workspace_has_skill_folder(std::string_view slug);

}  // namespace studio::runtime
