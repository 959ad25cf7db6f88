#pragma once

// Searching the skill registry over HTTPS for skills that match a keyword, each hit marked
// installed when the chosen instance already has it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "runtime/skill_reports.hpp"
#include "skills/skill_records.hpp"

namespace studio::skills {

// The registry's web site; the search and the User-Agent comment both name it.
inline constexpr std::string_view kRegistryBase = "https://mossket.ai";

// search_mossket_skills_for_instance: nothing is sent for a blank query; otherwise one GET of
// <base>/api/v1/search?q=…&limit=… (20 s in all), the reply read, and each hit marked installed
// from the instance's installed-skill list (and, on this machine, its workspace skill folders).
Result<records::SearchMossketSkillsResponse> search_registry_skills(
    records::SearchMossketSkillsRequest request);

// One hit as the interface shows it, or nothing for a hit without a slug.
std::optional<records::MossketSkillSearchResult> registry_hit_to_result(
    const records::MossketSearchApiItem& hit, const runtime::RuntimeSkillEntries& installed,
    bool remote);

// The limit sent: 24 when absent, then kept within 1 to 50.
std::uint64_t registry_search_limit(std::optional<std::uint64_t> limit);

// Pairs in the form encoding of a query: "key=value" joined by "&"; ASCII letters, digits and
// "*-._" kept, a blank as "+", every other byte of the UTF-8 text as "%XX".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// "tessoran-studio/1.0.1 (+<base>)".
std::string registry_user_agent(std::string_view base);

// Tests and studio-invoke only: the registry's base address (an https address without a final
// "/") and the one CA file its certificate is checked against. Never set by the program.
void set_registry_base_for_testing(std::string base);
void set_registry_ca_file_for_testing(std::optional<std::filesystem::path> ca_file);

}  // namespace studio::skills
