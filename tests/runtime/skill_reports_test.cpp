// The runtime's skill reports read into entries, the rules that judge an entry, and the local
// queries against the runtime CLI double.

#include "runtime/skill_reports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Builds an entry with only a name and a key, where an empty key falls back to the name. The key
// is assigned before the name is moved, so the fallback copies a name that is still whole.
RuntimeSkillEntry entry(std::string name, std::string key = "") {
  RuntimeSkillEntry e;
  e.skill_key = key.empty() ? name : key;
  e.name = std::move(name);
  return e;
}

// The first element has its name, key and first install id trimmed. Missing lists become "kind: a,
// b" texts that drop blank and non-string items. Empty lists and unknown kinds such as extra are
// skipped, and the order is bins, anyBins, config, os.
TEST(SkillListReport, ReadsEachUsableElement) {
  json report = json::parse(R"({"skills": [
    {"name": "  Weather ", "skillKey": " weather-key ", "eligible": true, "disabled": false,
     "installed": true, "install": [{"id": " brew-curl "}, {"id": "other"}],
     "missing": {"os": ["darwin"], "bins": [" jq ", "", 3, "ffmpeg"], "env": [],
                 "anyBins": ["rg", "ripgrep"], "config": ["a.b"], "extra": ["x"]}},
    {"name": "plain", "skillKey": "  ", "eligible": "true", "disabled": 1, "installed": null,
     "install": [{"kind": "brew"}], "missing": ["bins"]},
    {"name": "   "}, {"skillKey": "no-name"}, "text", 7,
    {"name": "no-id", "install": [{"id": "  "}]}
  ]})");
  RuntimeSkillEntries entries = read_skill_list_report(report);
  // Elements with a blank or absent name, and elements that are not objects, give no entry: "   ",
  // no-name, "text" and 7 are dropped.
  ASSERT_EQ(entries.size(), 3u);

  EXPECT_EQ(entries[0].name, "Weather");
  EXPECT_EQ(entries[0].skill_key, "weather-key");
  EXPECT_EQ(entries[0].recommended_install_id, "brew-curl");
  EXPECT_TRUE(entries[0].eligible);
  EXPECT_FALSE(entries[0].disabled);
  EXPECT_TRUE(entries[0].installed);
  EXPECT_THAT(entries[0].missing,
              ElementsAre("bins: jq, ffmpeg", "anyBins: rg, ripgrep", "config: a.b", "os: darwin"));

  // Only JSON true sets a flag; a blank key falls back to the name; a missing that is not an
  // object reads as nothing missing.
  EXPECT_EQ(entries[1], entry("plain"));
  // A blank install id leaves no recommended install, and an entry with no flags compares equal to
  // the bare entry.
  EXPECT_EQ(entries[2], entry("no-id"));
}

TEST(SkillListReport, AnythingButASkillsArrayHasNoEntries) {
  for (const char* text :
       {R"({"skills": {}})", R"({})", R"([])", R"("x")", R"({"skills": null})"}) {
    EXPECT_TRUE(read_skill_list_report(json::parse(text)).empty()) << text;
  }
}

// Lists are read in the order eligible, disabled, blocked, missingRequirements, and entries are
// matched by name without regard to case. A later list replaces an earlier entry whole, taking the
// later name's spelling. The result comes out in case-insensitive name order.
TEST(SkillCheckReport, LaterListsReplaceEarlierEntriesWhole) {
  json report = json::parse(R"({
    "eligible": ["Weather", " notes ", "", 5, "github"],
    "disabled": ["weather", "slack"],
    "blocked": ["Spotify"],
    "missingRequirements": [
      {"name": "NOTES", "missing": {"bins": ["memo"]}, "install": [{"id": "brew-memo"}]},
      {"name": "  "}, "text", {"missing": {}}
    ]})");
  RuntimeSkillEntries entries = read_skill_check_report(report);

  RuntimeSkillEntry github = entry("github");
  github.eligible = true;
  RuntimeSkillEntry notes = entry("NOTES");
  notes.missing = {"bins: memo"};
  notes.recommended_install_id = "brew-memo";
  RuntimeSkillEntry slack = entry("slack");
  slack.disabled = true;
  RuntimeSkillEntry spotify = entry("Spotify");
  spotify.disabled = true;
  // A blocked skill becomes disabled and carries "blocked: allowlist" as its missing text.
  spotify.missing = {"blocked: allowlist"};
  RuntimeSkillEntry weather = entry("weather");
  weather.disabled = true;  // listed eligible first: the later list wins, eligible is lost

  EXPECT_THAT(entries, ElementsAre(github, notes, slack, spotify, weather));
}

// A list that is not an array, or a report that is not an object, adds no entries.
TEST(SkillCheckReport, AbsentListsAddNothing) {
  EXPECT_TRUE(read_skill_check_report(json::parse(R"({"eligible": "weather"})")).empty());
  EXPECT_TRUE(read_skill_check_report(json::parse("[1]")).empty());
}

TEST(SkillLookup, KeyOrNameCaseInsensitivelyFirstMatchWins) {
  RuntimeSkillEntries entries = {entry("Alpha", "alpha-key"), entry("beta", "shared"),
                                 entry("Shared", "gamma")};
  struct Case {
    std::string key;
    std::string name;
    const char* found;  // nullptr: none
  };
  // The "shared"/"shared" row matches beta by key before the name of Shared is tried. The
  // "gamma"/"beta" row matches beta by name at the second entry before gamma's key is reached at
  // the third. Key and name that are blank after trimming match nothing.
  const Case cases[] = {
      {" ALPHA-KEY ", "x", "Alpha"},
      {"x", " alpha ", "Alpha"},
      // Each entry is tested by key, then by name, before the next entry.
      {"shared", "shared", "beta"},
      {"gamma", "beta", "beta"},
      {"", "shared", "Shared"},
      {"  ", "  ", nullptr},
      {"", "", nullptr},
      {"delta", "", nullptr},
  };
  for (const Case& c : cases) {
    const RuntimeSkillEntry* found = find_skill_status_entry(entries, c.key, c.name);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.key << "/" << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.key << "/" << c.name;
      EXPECT_EQ(found->name, c.found) << c.key << "/" << c.name;
    }
  }
}

// The result is true only when at least one item is not blocked and every such item is of kind env
// or config, compared without case. Blocked items are ignored but do not count on their own. The
// kind is the untrimmed text before the first colon.
TEST(SkillRules, OnlyCredentialsMissing) {
  struct Case {
    std::vector<std::string> missing;
    bool only_credentials;
  };
  const Case cases[] = {
      {{}, false},
      {{"env: A"}, true},
      {{"CONFIG: a.b"}, true},
      {{"env: A", "bins: jq"}, false},
      {{"env: A", "anyBins: rg"}, false},
      {{"os: darwin", "config: x"}, false},
      {{"blocked: allowlist"}, false},
      {{"blocked: allowlist", "env: A"}, true},
      {{" env: A"}, false},  // the kind is not trimmed
      {{"env"}, true},       // no ":" the whole text is the kind
  };
  for (const Case& c : cases) {
    EXPECT_EQ(missing_only_credentials(c.missing), c.only_credentials)
        << ::testing::PrintToString(c.missing);
  }
}

// The rows fit one rule: success when not disabled and either eligible or installed. The flag
// reports installed when actually installed, or when not disabled and eligible or missing only
// credentials. Example: not installed, missing only env KEY, not disabled gives pending with
// installed true.
TEST(SkillRules, StatusWordAndInstalledFlag) {
  struct Case {
    bool installed, eligible, disabled;
    std::vector<std::string> missing;
    std::string_view status;
    bool reported_installed;
  };
  const Case cases[] = {
      {false, true, false, {}, "success", true},
      {true, false, false, {"bins: jq"}, "success", true},
      {true, false, true, {}, "pending", true},
      {false, true, true, {}, "pending", false},
      {false, false, false, {"env: KEY"}, "pending", true},
      {false, false, true, {"env: KEY"}, "pending", false},
      {false, false, false, {"env: KEY", "bins: jq"}, "pending", false},
      {false, false, false, {}, "pending", false},
  };
  for (const Case& c : cases) {
    RuntimeSkillEntry e = entry("s");
    e.installed = c.installed;
    e.eligible = c.eligible;
    e.disabled = c.disabled;
    e.missing = c.missing;
    SkillStatusWord word = skill_status_word(e);
    EXPECT_EQ(word.status, c.status)
        << ::testing::PrintToString(c.missing) << c.installed << c.eligible << c.disabled;
    EXPECT_EQ(word.installed, c.reported_installed)
        << ::testing::PrintToString(c.missing) << c.installed << c.eligible << c.disabled;
  }
}

// Each skills subfolder becomes an entry unless it is hidden or names an existing entry without
// regard to case, as WEATHER names Weather. A symlink to a folder counts and a plain file does
// not. Added entries are installed, eligible, enabled, miss nothing and use the name as key.
TEST(WorkspaceSkills, FoldersNamingNoEntryAreAdded) {
  testing::DoubleHome home;
  namespace fs = std::filesystem;
  const fs::path workspace = fs::path(home.home()) / "ws";
  fs::create_directories(workspace / "skills" / "fresh");
  fs::create_directories(workspace / "skills" / ".cache");
  fs::create_directories(workspace / "skills" / "WEATHER");
  fs::create_directories(workspace / "elsewhere");
  fs::create_symlink(workspace / "elsewhere", workspace / "skills" / "linked");
  std::ofstream(workspace / "skills" / "file.txt") << "x";

  RuntimeSkillEntries entries =
      list_workspace_skills_in(workspace, {entry("Weather", "weather-key")});
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Weather", "fresh", "linked"));
  for (const auto& e : entries) {
    if (e.name != "Weather") {
      EXPECT_TRUE(e.installed && e.eligible && !e.disabled && e.missing.empty()) << e.name;
      EXPECT_EQ(e.skill_key, e.name);
    }
  }
  // A workspace that does not exist adds nothing.
  EXPECT_EQ(list_workspace_skills_in(home.home() + "/missing", {}).size(), 0u);
}

// The workspace comes from the trimmed agents.defaults.workspace in the double home's
// tessoran.json.
TEST(WorkspaceSkills, TheConfiguredWorkspaceAndTheFolderTest) {
  testing::DoubleHome home;
  namespace fs = std::filesystem;
  const fs::path workspace = fs::path(home.home()) / "agent-ws";
  fs::create_directories(workspace / "skills" / "jq-helper");
  fs::create_directories(fs::path(home.home()) / ".tessoran");
  std::ofstream(fs::path(home.home()) / ".tessoran" / "tessoran.json")
      << json{{"agents", {{"defaults", {{"workspace", " " + workspace.string() + " "}}}}}}.dump();

  RuntimeSkillEntries entries = list_workspace_skills({});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "jq-helper");

  EXPECT_TRUE(workspace_has_skill_folder(" jq-helper "));
  // The slug is trimmed. Blank slugs, dot segments, slugs containing a slash and unknown folders
  // all fail the test.
  for (const char* slug :
       {"", "  ", "other", ".", "..", "../agent-ws/skills/jq-helper", "jq-helper/"}) {
    EXPECT_FALSE(workspace_has_skill_folder(slug)) << slug;
  }
}

// The local queries run the runtime CLI double with a scenario of skills.
class LocalSkillQueries : public ::testing::Test {
 protected:
  // Tests that change the scenario write it again before querying.
  void SetUp() override { home.write_scenario(scenario); }

  // Reduces the double's recorded calls to the skills subcommand, or "other" for any other
  // command, so the order of calls can be compared.
  std::vector<std::string> skill_calls() const {
    std::vector<std::string> words;
    for (const auto& argv : home.call_argvs()) {
      if (!argv.empty() && argv[0] == "skills") {
        words.push_back(argv[1]);
      } else if (!argv.empty()) {
        words.push_back("other");
      }
    }
    return words;
  }

  testing::DoubleHome home;
  // jq-tool needs a program that does not exist, so the double reports it missing with a brew
  // install option.
  json scenario = json::parse(R"({"skills": [
      {"name": "weather"},
      {"name": "jq-tool", "bins": ["definitely-not-a-program"],
       "install": [{"id": "brew-jq", "kind": "brew"}]}]})");
};

TEST_F(LocalSkillQueries, CheckAndListReportsOfTheDouble) {
  auto check = run_local_skills_check(false);
  ASSERT_TRUE(check) << check.error();
  ASSERT_EQ(check->size(), 2u);
  EXPECT_EQ((*check)[0].name, "jq-tool");
  EXPECT_THAT((*check)[0].missing, ElementsAre("bins: definitely-not-a-program"));
  EXPECT_EQ((*check)[0].recommended_install_id, "brew-jq");
  EXPECT_TRUE((*check)[1].eligible);

  auto list = run_local_skills_list(false);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "weather");
  EXPECT_TRUE((*list)[0].installed);
  // Each query made exactly one call to the double, in this order.
  EXPECT_THAT(skill_calls(), ElementsAre("check", "list"));
}

TEST_F(LocalSkillQueries, JsonAmidNoiseIsTakenAndAFailedRunIsAnError) {
  // The first rule applies once and adds log noise. After that the second rule answers with exit
  // code 2.
  scenario["rules"] = json::parse(R"([
      {"argv": ["skills", "check", "--json"], "logLines": ["[skills] loading"], "times": 1},
      {"argv": ["skills", "check", "--json"], "exit": 2, "stderr": "boom\n"}])");
  home.write_scenario(scenario);
  auto first = run_local_skills_check(false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 2u);
  auto second = run_local_skills_check(false);
  ASSERT_FALSE(second);
  // The error starts with the command and its exit code, followed by more text after ". ".
  EXPECT_THAT(second.error(), ::testing::StartsWith("tessoran skills check --json failed (exit "
                                                    "code: 2). "));
}

// The parser must take the report object, not a bracketed or numeric value on a log line. Once
// stdout is emptied, only the log line is left and parsing fails with the fixed message.
TEST_F(LocalSkillQueries, TheCheckReportIsTheObjectNotAValueOnALogLine) {
  struct Case {
    const char* name;
    json log_lines;
    bool found;
  };
  const Case cases[] = {
      {"the report alone", json::array(), true},
      {"an empty array", {"Loaded plugins: []"}, true},
      {"a small array", {"retries: [2]"}, true},
      {"a number", {"7"}, true},
      {"no object at all", {"Loaded plugins: []"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json rule = {{"argv", {"skills", "check", "--json"}}, {"logLines", c.log_lines}};
    if (!c.found) {
      rule["stdout"] = "";
    }
    scenario["rules"] = json::array({rule});
    home.write_scenario(scenario);
    auto check = run_local_skills_check(false);
    if (c.found) {
      ASSERT_TRUE(check) << check.error();
      EXPECT_EQ(check->size(), 2u);
    } else {
      ASSERT_FALSE(check);
      EXPECT_EQ(check.error(), "failed to parse JSON from Tessoran output");
    }
  }
}

// The record loader tries check, then list, then runs a non-skills preparation command and tries
// check again. The third attempt succeeds because each rule fails only once.
TEST_F(LocalSkillQueries, StatusRecordsFallBackInTheirOrder) {
  // check and list fail once each: the third try, check after the runtime's preparation, wins.
  scenario["rules"] = json::parse(R"([
      {"argv": ["skills", "check", "--json"], "exit": 1, "times": 1},
      {"argv": ["skills", "list", "--json"], "exit": 1, "times": 1}])");
  home.write_scenario(scenario);
  auto entries = load_local_skill_records();
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 2u);
  auto calls = skill_calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "check");
  EXPECT_EQ(calls[1], "list");
  EXPECT_EQ(calls.back(), "check");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "other"), calls.end()) << "no preparation ran";
}

// The loader asks list first, and when list prints no JSON it falls back to check.
TEST_F(LocalSkillQueries, RegistryListPrefersTheListReport) {
  scenario["rules"] = json::parse(R"([
      {"argv": ["skills", "list", "--json"], "stdout": "no json here\n"}])");
  home.write_scenario(scenario);
  auto entries = load_local_skills_json();
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_THAT(skill_calls(), ElementsAre("list", "check"));
  EXPECT_EQ(entries->size(), 2u);
}

// With every skills call failing with code 3 and empty output, the error returned is the text of
// the list command's failure.
TEST_F(LocalSkillQueries, EveryFailureGivesTheLastText) {
  scenario["rules"] = json::parse(R"([
      {"argv": ["skills", "..."], "exit": 3, "stdout": ""},
      {"argv": ["gateway", "status"], "stdout": "Runtime: running\n"}])");
  home.write_scenario(scenario);
  auto entries = load_local_skills_json();
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), "tessoran skills list --json failed (exit code: 3)");
}

// Without the CLI double installed, the locator's message is passed on as the start of the error.
TEST(LocalSkillQueriesWithoutCli, TheLocatorsTextPasses) {
  testing::DoubleHome home(false);
  auto entries = run_local_skills_check(false);
  ASSERT_FALSE(entries);
  EXPECT_THAT(entries.error(), ::testing::StartsWith("failed to locate local tessoran binary."));
}

// The host decides at run time: the 45-second timeout wraps the command only where timeout exists,
// and the subcommand word appears in both branches.
TEST(RemoteSkillsCommand, TimeoutOnlyWhereTheHostHasIt) {
  EXPECT_EQ(remote_skills_command("check"),
            "if command -v timeout >/dev/null 2>&1; then timeout 45 tessoran skills check --json; "
            "else tessoran skills check --json; fi");
}

}  // namespace
}  // namespace studio::runtime
