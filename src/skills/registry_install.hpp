#pragma once

// Installing a skill found in the registry into one instance: the runtime CLI's own
// `skills install <slug>`, repeated with --force, then --update, when the runtime says the skill
// is already there; the runtime's installed-skill list then decides what the answer says.

#include <string_view>

#include "common/result.hpp"
#include "skills/skill_records.hpp"

namespace studio::skills {

// Whether a failure text says the skill is already there: "already exists", "already installed"
// or "exists at", ASCII-case-insensitively, anywhere in the text.
bool is_already_installed_output(std::string_view text);

// install_mossket_skill_for_instance: "skill slug is required" for a blank slug; otherwise up to
// three attempts (on a remote host all on one session), the first attempt's failure text when
// all fail (on this machine a skill folder in the workspace counts as success), then the
// installed check.
Result<records::InstallMossketSkillResponse> install_registry_skill(
    records::InstallMossketSkillRequest request);

}  // namespace studio::skills
