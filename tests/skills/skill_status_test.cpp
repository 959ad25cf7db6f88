// Statuses of requested and runtime skills, their messages and slugs, and the local status
// command against the runtime CLI double.

#include "skills/skill_status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

using nlohmann::json;
using records::SkillStatusItem;
using records::TessoranSkillLookupItem;
using runtime::RuntimeSkillEntry;

RuntimeSkillEntry entry(std::string name, std::string key, bool eligible = true) {
  RuntimeSkillEntry e;
  e.name = std::move(name);
  e.skill_key = std::move(key);
  e.eligible = eligible;
  return e;
}

// The table order shows which rule wins. The first row gets the credentials text although the
// skill is disabled. The third row reads as ready because it is installed and not disabled, even
// though it is not eligible and misses a binary. In the fourth row a bins item sits among the
// missing ones, so it gets the general list, joined with "; ", instead of the credentials text.
// With nothing missing and nothing installed, the last row falls through to the generic text.
TEST(SkillStatusMessage, FirstRuleThatApplies) {
  struct Case {
    bool installed, eligible, disabled;
    std::vector<std::string> missing;
    const char* message;
  };
  const Case cases[] = {
      {false,
       false,
       true,
       {"env: A", "config: b.c"},
       "Skill requires credentials/configuration: env: A; config: b.c"},
      {true, false, true, {}, "Skill is currently disabled."},
      {true, false, false, {"bins: jq"}, "Skill is enabled and ready."},
      {false, false, false, {"env: A", "bins: jq"}, "Missing requirements: env: A; bins: jq"},
      {false, false, false, {"blocked: allowlist"}, "Missing requirements: blocked: allowlist"},
      {false, false, false, {}, "Skill requirements are not satisfied yet."},
  };
  for (const Case& c : cases) {
    // The name and key are the same throughout, so each row differs from the others only in its
    // flags and missing list.
    RuntimeSkillEntry e = entry("s", "s", c.eligible);
    e.installed = c.installed;
    e.disabled = c.disabled;
    e.missing = c.missing;
    EXPECT_EQ(skill_status_message(e), c.message);
  }
}

// Letters are lower-cased, and each other character becomes one dash. Dashes at either end are
// trimmed ("--Weather.App!!" gives "weather-app"), while runs inside are kept ("two  words" gives
// "two--words"). A two-byte and a three-byte non-ASCII character each count as one character, so
// "caf" plus one such character, a space and "bar" gives "caf--bar".
TEST(SkillSlug, CharactersBecomeLettersDigitsOrDashes) {
  struct Case {
    const char* key;
    const char* slug;
  };
  const Case cases[] = {
      {"Apple Notes", "apple-notes"},
      {"--Weather.App!!", "weather-app"},
      {"two  words", "two--words"},
      {"caf\xC3\xA9 bar", "caf--bar"},
      {"x\xE6\x97\xA5y", "x-y"},
      {"GitHub_2", "github-2"},
      // Nothing left: "k" and the SipHash-1-3 of the bytes and 0xFF, in lower-case hex.
      {"\xE6\x97\xA5\xE6\x9C\xAC", "kdcce7340c368f80b"},
      {"", "k30406ea523c53def"},
      {"--", "k" /* checked below */},
  };
  for (const Case& c : cases) {
    // "--" trims to nothing, so it takes the hashed form, and only its shape is checked: "k"
    // followed by one to sixteen lower-case hex digits.
    if (std::string_view(c.key) == "--") {
      EXPECT_THAT(runtime_skill_slug(c.key), ::testing::MatchesRegex("k[0-9a-f]{1,16}"));
    } else {
      EXPECT_EQ(runtime_skill_slug(c.key), c.slug) << c.key;
    }
  }
}

// A request is matched against the runtime ignoring case and surrounding spaces: by key when the
// key is non-blank, otherwise by name. The status carries the runtime's own name and key. A
// request with a blank id or a blank name gives no status, so five requests give three statuses.
TEST(ComputeStatuses, RequestedSkillsFoundAndNotFound) {
  runtime::RuntimeSkillEntries entries = {entry("Weather", "weather-key"),
                                          entry("github", "github")};
  entries[1].disabled = true;
  entries[1].installed = true;
  entries[1].recommended_install_id = "brew-gh";
  std::vector<TessoranSkillLookupItem> requested = {
      {" w ", " WEATHER ", std::nullopt},  // by name, the runtime's spelling comes back
      {"g", "GitHub CLI", " GITHUB "},     // by key
      {"n", " Notes ", "  "},              // blank key: by name; not found
      {" ", "weather", std::nullopt},      // no id: no status
      {"x", "  ", std::string("github")},  // no name: no status
  };
  // false: only the requested skills get statuses and no other runtime skill is added.
  auto statuses = compute_skill_statuses(entries, requested, false);
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(records::write(statuses[0]),
            R"({"id":"w","name":"Weather","skillKey":"weather-key","status":"success",)"
            R"("installed":true,"eligible":true,"disabled":false,"recommendedInstallId":null,)"
            R"("message":"Skill is enabled and ready."})");
  EXPECT_EQ(records::write(statuses[1]),
            R"({"id":"g","name":"github","skillKey":"github","status":"pending",)"
            R"("installed":true,"eligible":true,"disabled":true,)"
            R"("recommendedInstallId":"brew-gh","message":"Skill is currently disabled."})");
  // An unmatched request keeps its trimmed name as its key and is reported pending, not installed,
  // not eligible and disabled.
  EXPECT_EQ(records::write(statuses[2]),
            R"({"id":"n","name":"Notes","skillKey":"Notes","status":"pending",)"
            R"("installed":false,"eligible":false,"disabled":true,"recommendedInstallId":null,)"
            R"("message":"Skill not found in this Tessoran runtime."})");
}

// The two keys "Apple Notes" and "APPLE notes" differ only in case and share a slug, and they
// yield one status, from the first entry. "weather" and "github" are claimed by requests and not
// listed again. Each added id is a fixed prefix plus the key's slug, so the name made only of
// non-ASCII characters gets the hashed slug.
TEST(ComputeStatuses, AllRuntimeSkillsOnceEachAfterTheRequested) {
  runtime::RuntimeSkillEntries entries = {
      entry("Weather", "weather"), entry("Notes", "Apple Notes"),
      entry("notes copy", "APPLE notes"), entry("github", "GitHub"), entry("日本", "日本")};
  std::vector<TessoranSkillLookupItem> requested = {
      {"w", "other name", std::string("WEATHER")},
      {"", "", std::string("github")},  // gives no status, but its skill is not repeated
  };
  auto statuses = compute_skill_statuses(entries, requested, true);
  std::vector<std::string> ids;
  for (const SkillStatusItem& s : statuses) {
    ids.push_back(s.id + "=" + s.name);
  }
  EXPECT_THAT(ids, ::testing::ElementsAre("w=Weather", "mossket-runtime-apple-notes=Notes",
                                          "mossket-runtime-kdcce7340c368f80b=日本"));
  // Without the flag, only the request that has both an id and a name remains.
  EXPECT_EQ(compute_skill_statuses(entries, requested, false).size(), 1u);
}

// The command's work against the runtime CLI double, with workspace folders.
TEST(LoadLocalSkillsStatus, RequestedFirstThenEveryOtherRuntimeSkill) {
  testing::DoubleHome home;
  // The runtime double reports these three skills. gh misses an environment variable, and jq-tool
  // misses a program that is on no PATH and has an install entry.
  home.write_scenario(json::parse(R"({"skills": [
      {"name": "weather"},
      {"name": "gh", "env": ["GH_TOKEN_FOR_A_TEST_ONLY"]},
      {"name": "jq-tool", "bins": ["not-a-program-anywhere"],
       "install": [{"id": "brew-jq"}]}]})"));
  // A folder under the workspace's skills directory is reported as one more skill. In the expected
  // list it comes last, after the runtime's own skills, and is ready.
  std::filesystem::create_directories(home.home() + "/.tessoran/workspace/skills/local-one");

  records::LoadTessoranSkillsStatusRequest request;
  request.skills = {{"w", "Weather", std::nullopt}};
  request.include_all_runtime_skills = true;
  auto answer = load_local_skills_status(request);
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> lines;
  for (const SkillStatusItem& s : answer->statuses) {
    lines.push_back(s.id + " " + s.status + " " + s.message.value_or("-"));
  }
  // The requested skill comes first under its own id. The others follow as the prefix plus the
  // slug, each with the message its missing requirements select.
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "w success Skill is enabled and ready.",
                         "mossket-runtime-gh pending Skill requires credentials/configuration: "
                         "env: GH_TOKEN_FOR_A_TEST_ONLY",
                         "mossket-runtime-jq-tool pending Missing requirements: bins: "
                         "not-a-program-anywhere",
                         "mossket-runtime-local-one success Skill is enabled and ready."));
}

}  // namespace
}  // namespace studio::skills
