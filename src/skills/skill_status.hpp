#pragma once

// The status of each skill the interface asks about, and on request of every other skill the
// runtime reports: the two status commands and the rules that turn runtime entries into statuses.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "runtime/skill_reports.hpp"
#include "skills/skill_records.hpp"

namespace studio::skills {

// The sentence for one entry: credentials wanted, disabled, ready, missing requirements, or not
// satisfied yet, the first that applies.
std::string skill_status_message(const runtime::RuntimeSkillEntry& entry);

// One status per requested item with a non-blank id and name, in request order, then (with
// `include_all_runtime_skills`) one per other runtime skill, first of each ASCII-case-folded
// skill key only, in entry order.
std::vector<records::SkillStatusItem> compute_skill_statuses(
    const runtime::RuntimeSkillEntries& entries,
    const std::vector<records::TessoranSkillLookupItem>& requested,
    bool include_all_runtime_skills);

// The id part of a runtime skill's status id ("mossket-runtime-" + slug): ASCII letters
// lower-cased, digits kept, every other character "-", leading and trailing "-" removed; an empty
// result becomes "k" and the lower-case hexadecimal SipHash-1-3 (zero key) of the key's bytes
// followed by 0xFF.
std::string runtime_skill_slug(std::string_view skill_key);

// load_tessoran_skills_status: this machine's records (runtime/skill_reports.hpp), then the
// statuses.
Result<records::SkillsStatusResponse> load_local_skills_status(
    records::LoadTessoranSkillsStatusRequest request);

// load_tessoran_remote_skills_status: the remote query, then the statuses.
Result<records::SkillsStatusResponse> load_remote_skills_status(
    records::LoadRemoteTessoranSkillsStatusRequest request);

}  // namespace studio::skills
