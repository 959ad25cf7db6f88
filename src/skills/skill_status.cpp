/*
 * Matches requested skills against the runtime's skill entries and turns each match into a status
 * item. A request with no match gets a pending placeholder, and other entries can be appended
 * under generated ids. The local and remote loaders differ only in where the entries come from.
 * skill_status_message and runtime_skill_slug supply the message text and the id suffix.
 */
#include "skills/skill_status.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "common/siphash.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"

namespace studio::skills {

namespace {

using runtime::RuntimeSkillEntry;

// The key a requested item is looked up by: its skill key when it has a non-blank one, else its
// name (both trimmed).
std::string lookup_key(const records::TessoranSkillLookupItem& item) {
  if (item.skill_key) {
    std::string_view key = trim_white_space(*item.skill_key);
    if (!key.empty()) {
      return std::string(key);
    }
  }
  return std::string(trim_white_space(item.name));
}

// The caller's trimmed id is kept; every other field comes from the runtime entry.
records::SkillStatusItem status_of(std::string id, const RuntimeSkillEntry& entry) {
  auto word = runtime::skill_status_word(entry);
  return records::SkillStatusItem{
      .id = std::move(id),
      .name = entry.name,
      .skill_key = entry.skill_key,
      .status = std::string(word.status),
      .installed = word.installed,
      .eligible = entry.eligible,
      .disabled = entry.disabled,
      .recommended_install_id = entry.recommended_install_id,
      .message = skill_status_message(entry),
  };
}

}  // namespace

std::string skill_status_message(const RuntimeSkillEntry& entry) {
  // Order matters: a skill that lacks only credentials gets that text even when disabled, before
  // the disabled and ready checks.
  if (runtime::missing_only_credentials(entry.missing)) {
    return fmt::format("Skill requires credentials/configuration: {}",
                       fmt::join(entry.missing, "; "));
  }
  if (entry.disabled) {
    return "Skill is currently disabled.";
  }
  if (runtime::skill_status_word(entry).installed) {
    return "Skill is enabled and ready.";
  }
  if (!entry.missing.empty()) {
    return fmt::format("Missing requirements: {}", fmt::join(entry.missing, "; "));
  }
  return "Skill requirements are not satisfied yet.";
}

std::string runtime_skill_slug(std::string_view skill_key) {
  std::string slug;
  // Each character, not each byte, becomes one character of the slug.
  for (std::size_t at = 0; at < skill_key.size();) {
    unsigned char byte = static_cast<unsigned char>(skill_key[at]);
    std::size_t length = 1;
    if (byte >= 0xF0) {
      length = 4;
    } else if (byte >= 0xE0) {
      length = 3;
    } else if (byte >= 0xC0) {
      length = 2;
    }
    if (byte >= 'A' && byte <= 'Z') {
      slug.push_back(static_cast<char>(byte - 'A' + 'a'));
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      slug.push_back(static_cast<char>(byte));
    } else {
      // Dashes are not merged: "My  Skill" becomes "my--skill", and "Über" becomes "-ber", trimmed
      // below to "ber".
      slug.push_back('-');
    }
    at += length;
  }
  std::size_t first = slug.find_first_not_of('-');
  // A key with no ASCII letter or digit, including an empty key, falls back to "k" followed by the
  // hex of a hash of its bytes.
  if (first == std::string::npos) {
    std::string bytes(skill_key);
    bytes.push_back('\xff');
    return fmt::format("k{:x}", siphash(bytes, SipHashKey{}, 1, 3));
  }
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::vector<records::SkillStatusItem> compute_skill_statuses(
    const runtime::RuntimeSkillEntries& entries,
    const std::vector<records::TessoranSkillLookupItem>& requested,
    bool include_all_runtime_skills) {
  std::vector<records::SkillStatusItem> statuses;
  // Holds the lowercased keys of entries already answered, so appended entries never repeat them.
  std::set<std::string> taken;
  for (const records::TessoranSkillLookupItem& item : requested) {
    std::string id(trim_white_space(item.id));
    std::string name(trim_white_space(item.name));
    std::string key = lookup_key(item);
    const RuntimeSkillEntry* entry = runtime::find_skill_status_entry(entries, key, name);
    if (entry != nullptr) {
      // Recorded before the id and name check, so an entry matched by a skipped item is still left
      // out of the appended list.
      taken.insert(ascii_lower(entry->skill_key));
    }
    // An item with a blank id or name gets no status item at all.
    if (id.empty() || name.empty()) {
      continue;
    }
    if (entry != nullptr) {
      statuses.push_back(status_of(std::move(id), *entry));
      continue;
    }
    statuses.push_back(records::SkillStatusItem{
        .id = std::move(id),
        .name = std::move(name),
        .skill_key = std::move(key),
        .status = "pending",
        .installed = false,
        .eligible = false,
        .disabled = true,
        .recommended_install_id = std::nullopt,
        .message = "Skill not found in this Tessoran runtime.",
    });
  }
  if (!include_all_runtime_skills) {
    return statuses;
  }
  for (const RuntimeSkillEntry& entry : entries) {
    // Entries whose keys differ only in ASCII case are appended once, the first one winning.
    if (!taken.insert(ascii_lower(entry.skill_key)).second) {
      continue;
    }
    // Ids look like "mossket-runtime-my-skill", so two keys with the same slug get the same id.
    statuses.push_back(status_of("mossket-runtime-" + runtime_skill_slug(entry.skill_key), entry));
  }
  return statuses;
}

Result<records::SkillsStatusResponse> load_local_skills_status(
    records::LoadTessoranSkillsStatusRequest request) {
  auto entries = runtime::load_local_skill_records();
  if (!entries) {
    return fail(entries.error());
  }
  return records::SkillsStatusResponse{compute_skill_statuses(
      *entries, request.skills, request.include_all_runtime_skills.value_or(false))};
}

Result<records::SkillsStatusResponse> load_remote_skills_status(
    records::LoadRemoteTessoranSkillsStatusRequest request) {
  auto entries = runtime::run_remote_skills_commands(request.connection());
  if (!entries) {
    return fail(entries.error());
  }
  return records::SkillsStatusResponse{compute_skill_statuses(
      *entries, request.skills, request.include_all_runtime_skills.value_or(false))};
}

}  // namespace studio::skills
