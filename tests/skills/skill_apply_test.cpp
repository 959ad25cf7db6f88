// Applying a skill on this machine against the runtime CLI double: the request rules, the switch
// in the configuration file, the three ways of making a skill usable, and the answer's sentence.

#include "skills/skill_apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "records/record.hpp"
#include "skills/fake_tools.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using records::ApplyTessoranSkillRequest;
using ::testing::HasSubstr;

// Each test starts from the scenario below, written into the home by `SetUp`, with no
// configuration file yet. A test that needs different runtime answers changes `scenario` and
// writes it again.
class LocalApply : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the `.tessoran` folder is created here. Tests that expect nothing to be written check
    // that the file is still absent.
    fs::create_directories(config_path().parent_path());
    home.write_scenario(scenario);
  }

  fs::path config_path() const { return fs::path(home.home()) / ".tessoran/tessoran.json"; }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before `apply` reads it.
  void write_config(const std::string& text) const { std::ofstream(config_path()) << text; }
  std::string config_text() const {
    std::ifstream in(config_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // `json::parse` is strict JSON and throws on anything else, so every call also checks that the
  // written file is plain JSON, even when the file it replaced was JSON5.
  json config() const { return json::parse(config_text()); }

  static ApplyTessoranSkillRequest request(std::string name, std::string action) {
    ApplyTessoranSkillRequest r;
    // The id is built before `name` is moved from; swapping these two lines would build it from a
    // moved-from string.
    r.id = "id-" + name;
    r.name = std::move(name);
    r.action = std::move(action);
    return r;
  }

  Result<records::ApplyTessoranSkillResponse> apply(const ApplyTessoranSkillRequest& r) {
    return apply_skill(r);
  }

  testing::DoubleHome home;
  // Only `apt-get` and `sudo` are given to the tools; with an empty list the install script
  // reports that no supported package manager was found.
  testing::FakeTools tools{home, {"apt-get", "sudo"}};
  // Six skills, one per path: `weather` lacks nothing, `jq-tool` lacks a program and has its own
  // key, `gh` lacks an environment variable, `apple-notes` needs another OS, `rg-tool` needs one
  // of two programs, and `curl-tool` names an install option.
  json scenario = json::parse(R"({"skills": [
      {"name": "weather"},
      {"name": "jq-tool", "skillKey": "jq-key", "bins": ["jq"]},
      {"name": "gh", "env": ["GH_TOKEN_FOR_A_TEST_ONLY"]},
      {"name": "apple-notes", "os": ["darwin"]},
      {"name": "rg-tool", "anyBins": ["ripgrep", "rg"]},
      {"name": "curl-tool", "bins": ["curl-for-a-test"],
       "install": [{"id": "brew-curl", "bins": ["curl-for-a-test"]}]}]})");
};

TEST_F(LocalApply, TheRequestIsCheckedFirst) {
  struct Case {
    const char* id;
    const char* name;
    const char* action;
    const char* error;
  };
  // A whitespace-only id or name counts as missing. The id is checked before the name, so a
  // request with both empty reports the id. Any action other than install or remove, including an
  // empty one, is refused.
  const Case cases[] = {
      {" ", "weather", "install", "id is required"},
      {"w", "  ", "install", "name is required"},
      {"", "", "enable", "id is required"},
      {"w", "weather", "enable", "action must be install or remove"},
      {"w", "weather", "", "action must be install or remove"},
  };
  for (const Case& c : cases) {
    ApplyTessoranSkillRequest r;
    r.id = c.id;
    r.name = c.name;
    r.action = c.action;
    auto answer = apply(r);
    // The expected error is streamed as the failure message, so a failing row names its case.
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
  // The checks run before anything else: a rejected request never reaches the runtime CLI.
  EXPECT_TRUE(home.call_argvs().empty());
}

TEST_F(LocalApply, InstallingAnEligibleSkillOnlySwitchesItOn) {
  write_config(
      R"({"gateway": {"port": 18789}, "skills": {"entries": {"weather": {"note": "x"}}}})");
  // The id loses its outer spaces. The answer's `name` is the runtime's own `weather`. With a
  // blank `skill_key`, the key falls back to the trimmed name as sent, `Weather`.
  auto r = request(" Weather ", " Install ");
  r.skill_key = "  ";
  auto answer = apply(r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(records::write(*answer),
            R"({"id":"id- Weather","name":"weather","skillKey":"Weather","action":"install",)"
            R"("status":"success","installed":true,"eligible":true,"disabled":false,)"
            R"("installExecuted":false,"recommendedInstallId":null,"message":"Skill enabled."})");
  // The entry is found by the name; the switch is written under the key as sent.
  EXPECT_EQ(config().at("skills").at("entries").at("Weather"), json({{"enabled", true}}));
  // The entry already there under `weather` is kept as it was, and the other top-level keys are
  // untouched.
  EXPECT_EQ(config().at("skills").at("entries").at("weather").at("note"), "x");
  EXPECT_EQ(config().at("gateway"), json({{"port", 18789}}));
  // The rewritten file ends with the closing brace followed by a newline.
  EXPECT_TRUE(config_text().ends_with("}\n"));
  // No `tessoran.backup-*` file may be left next to the configuration.
  for (const auto& item : fs::directory_iterator(config_path().parent_path())) {
    EXPECT_FALSE(item.path().filename().string().starts_with("tessoran.backup-")) << item.path();
  }
  // Nothing was missing, so no package manager is run.
  EXPECT_TRUE(tools.calls().empty());
}

// A switched-off skill lacking nothing is reported disabled, not eligible: switching it back on is
// all it needs (nothing to install is not a reason to refuse it).
TEST_F(LocalApply, ASkillThatIsOnlySwitchedOffIsSwitchedBackOn) {
  write_config(R"({"skills": {"entries": {"weather": {"enabled": false}}}})");
  auto answer = apply(request("weather", "install"));
  ASSERT_TRUE(answer) << answer.error();
  // A skill that is only switched off needs no install and is no longer reported as disabled once
  // the switch is written.
  EXPECT_FALSE(answer->install_executed);
  EXPECT_FALSE(answer->disabled);
  EXPECT_EQ(answer->message, "Skill enabled.");
  EXPECT_EQ(config().at("skills").at("entries").at("weather").at("enabled"), true);
}

TEST_F(LocalApply, MissingProgramsAreInstalledThenTheSkillIsReady) {
  auto r = request("jq-tool", "install");
  // A key sent in the request beats the scenario's `jq-key`. It names both the answer's `skillKey`
  // and the entry written in the configuration.
  r.skill_key = "JQ-KEY";
  auto answer = apply(r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->status, "success");
  EXPECT_EQ(answer->skill_key, "JQ-KEY");
  EXPECT_EQ(answer->message, "Skill installed and enabled.");
  // `Contains` rather than an exact list, because the update and `sudo -n` calls shown in the
  // installers test come along with the install itself.
  EXPECT_THAT(tools.calls(), ::testing::Contains("apt-get install -y jq"));
  EXPECT_EQ(config().at("skills").at("entries").at("JQ-KEY").at("enabled"), true);
}

TEST_F(LocalApply, AnAnyBinsSkillIsReadyOnceOneAlternativeIsThere) {
  // Of `ripgrep` and `rg`, only `rg` has a package to install; once `rg` is installed, the skill
  // counts as ready.
  auto answer = apply(request("rg-tool", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->message, "Skill installed and enabled.");
}

TEST_F(LocalApply, AnInstallOptionRunsTheRuntimesInstallerModule) {
  // With an install option, the runtime's installer module handles the install instead of a
  // package manager, so the module must be present in the package tree.
  testing::install_double_as_npm_package(home);
  auto answer = apply(request("curl-tool", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->message, "Skill installed and enabled.");
  EXPECT_EQ(answer->status, "success");
  EXPECT_TRUE(tools.calls().empty());
  // The module writes one JSON line per install it receives; the first line shows which option and
  // skill were passed on.
  std::ifstream log(home.double_dir() + "/skill-installs.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(json::parse(line).at("installId"), "brew-curl");
  EXPECT_EQ(json::parse(line).at("skillName"), "curl-tool");
}

TEST_F(LocalApply, TheRequestsInstallIdWinsOverTheRecommendedOne) {
  testing::install_double_as_npm_package(home, "not-ok.js");
  auto r = request("curl-tool", "install");
  // The request's `install_id` is trimmed to `with-message`. That id makes the `not-ok.js` module
  // fail with its own message, which shows it replaced `brew-curl`.
  r.install_id = " with-message ";
  auto answer = apply(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Install failed: brew is not installed");
  // A failed install stops before the switch is written, so no configuration file appears.
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(LocalApply, CredentialsOnlySwitchesOnAndAsksForThem) {
  auto answer = apply(request("gh", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->install_executed);
  // Missing credentials cannot be installed. The skill is switched on, the answer is `pending`,
  // and its message lists what the user must still provide.
  EXPECT_EQ(answer->status, "pending");
  EXPECT_TRUE(answer->installed);
  EXPECT_EQ(answer->message,
            "Skill enabled. Please provide credentials/configuration: env: "
            "GH_TOKEN_FOR_A_TEST_ONLY");
  EXPECT_EQ(config().at("skills").at("entries").at("gh").at("enabled"), true);
}

TEST_F(LocalApply, NothingToInstallIsAnError) {
  auto answer = apply(request("apple-notes", "install"));
  ASSERT_FALSE(answer);
  // An OS requirement has no install path, so the answer is an error naming the unmet requirement.
  // Neither the configuration nor the tools are touched.
  EXPECT_EQ(answer.error(),
            "Skill 'apple-notes' cannot be auto-installed: missing requirements: os: darwin.");
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_TRUE(tools.calls().empty());
}

TEST_F(LocalApply, RemovingWritesTheSwitchOffAndKeepsEverythingElse) {
  // The input has a comment line, unquoted keys, a single-quoted string and a `skills` value that
  // is a number, not an object.
  write_config(
      "// comments and JSON5 are read\n{gateway: {mode: 'local'}, skills: 3, zeta: [1, 2]}");
  auto answer = apply(request("weather", "remove"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->action, "remove");
  EXPECT_EQ(answer->message, "Skill disabled.");
  EXPECT_FALSE(answer->install_executed);
  EXPECT_TRUE(answer->disabled);
  // Removing leaves the skill `pending`, never `success`.
  EXPECT_EQ(answer->status, "pending");
  // The number under `skills` is replaced by an object holding only the new entry; `gateway` and
  // `zeta` survive unchanged.
  EXPECT_EQ(config(), json::parse(R"({"gateway": {"mode": "local"}, "zeta": [1, 2],
                                      "skills": {"entries": {"weather": {"enabled": false}}}})"));
}

TEST_F(LocalApply, ATopThatIsNotAnObjectIsNeverRewritten) {
  write_config("[1, 2]\n");
  auto answer = apply(request("weather", "remove"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Tessoran config root must be an object");
  // The file is left byte for byte as it was, not reformatted.
  EXPECT_EQ(config_text(), "[1, 2]\n");
}

TEST_F(LocalApply, UnknownSkillsAndALostFreshStatus) {
  auto missing = apply(request("nope", "install"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Skill 'nope' not found in Tessoran runtime.");

  // The first check is the double's own; the fresh one no longer lists the skill.
  scenario["rules"] = json::parse(R"([
      {"argv": ["skills", "check", "--json"], "times": 1},
      {"argv": ["skills", "check", "--json"], "json": {"eligible": ["other"]}}])");
  home.write_scenario(scenario);
  auto answer = apply(request("weather", "install"));
  ASSERT_TRUE(answer) << answer.error();
  // The switch was written, but the fresh status no longer lists the skill, so the answer falls
  // back to `pending`, not eligible and disabled, with a message saying so.
  EXPECT_EQ(records::write(*answer),
            R"({"id":"id-weather","name":"weather","skillKey":"weather","action":"install",)"
            R"("status":"pending","installed":false,"eligible":false,"disabled":true,)"
            R"("installExecuted":false,"recommendedInstallId":null,)"
            R"("message":"Skill state updated, but latest status could not be found."})");
}

TEST_F(LocalApply, AFailedCheckIsTheAnswerWithoutAnyFallback) {
  // The check exits with code 4 and prints nothing on standard output.
  scenario["rules"] =
      json::parse(R"([{"argv": ["skills", "check", "--json"], "exit": 4, "stdout": ""}])");
  home.write_scenario(scenario);
  auto answer = apply(request("weather", "install"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "tessoran skills check --json failed (exit code: 4)");
  // Exactly one CLI call: the failed check is neither retried nor replaced by another command.
  EXPECT_EQ(home.call_argvs().size(), 1u);
}

}  // namespace
}  // namespace studio::skills
