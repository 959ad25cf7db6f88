#pragma once

// Applying a skill: "install" makes it usable (installer module, registry CLI or missing programs)
// and switches it on; "remove" switches it off. The switch is skills.entries.<key>.enabled in the
// runtime's configuration file; nothing is uninstalled.

#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "skills/skill_records.hpp"

namespace studio::skills {

// apply_tessoran_skill: checks the request ("id is required", "name is required", "action must be
// install or remove"), acts on this machine or the request's remote host, then answers the
// skill's fresh state with a sentence for the user.
Result<records::ApplyTessoranSkillResponse> apply_skill(records::ApplyTessoranSkillRequest request);

// Sets skills.entries.<key>.enabled in this machine's configuration file, written whole without
// a backup copy; a document whose top is not an object is refused and never rewritten.
Result<void> write_skill_enabled_local(std::string_view skill_key, bool enabled);

// The same on a remote host, through the remote configuration writer (which keeps a backup copy).
Result<void> write_skill_enabled_remote(const records::RemoteTessoranConnectionRequest& connection,
                                        std::string_view skill_key, bool enabled);

}  // namespace studio::skills
