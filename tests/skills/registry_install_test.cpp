// Installing a registry skill on this machine through the runtime CLI double: the retries on an
// already-there failure, the workspace rescue and the installed check.

#include "skills/registry_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "skills/fake_tools.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;

// Tests install_registry_skill through the runtime CLI double, whose recorded argvs and scenario
// rules stand in for the real tool. is_already_installed_output decides whether a failure text
// means the skill is already there. The fixture builds a request, runs the install, and keeps only
// the "skills install" calls from the double's log. The tests follow the attempts: a plain
// install, then "--force", then "--update" once an already-there text appears. They also cover the
// rescue when the workspace skills folder exists, and the closing "skills list --json" check that
// sets the installed flag and message.
TEST(AlreadyInstalledOutput, ThreeTextsInAnyCase) {
  struct Case {
    const char* text;
    bool already;
  };
  // Each true case contains "already exists", "already installed" or "exists at", in some letter
  // case. "already there" contains none of them, so it is false. An empty text is false too.
  const Case cases[] = {
      {"Error: Skill ALREADY EXISTS", true},
      {"x is Already Installed.", true},
      {"skill exists at /home/u/.tessoran/workspace/skills/x", true},
      {"already there", false},
      {"network error", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_already_installed_output(c.text), c.already) << c.text;
  }
}

class LocalRegistryInstall : public ::testing::Test {
 protected:
  Result<records::InstallMossketSkillResponse> install(
      const std::string& slug, std::optional<std::string> display_name = std::nullopt) {
    records::InstallMossketSkillRequest request;
    request.slug = slug;
    request.display_name = std::move(display_name);
    return install_registry_skill(request);
  }

  // Other runtime calls, such as the "skills list --json" check, are left out, so counts reflect
  // install attempts only. The size check guards the two index reads.
  std::vector<std::vector<std::string>> install_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& argv : home.call_argvs()) {
      if (argv.size() >= 2 && argv[0] == "skills" && argv[1] == "install") {
        calls.push_back(argv);
      }
    }
    return calls;
  }

  // Sets the double's scenario to a rules array. Each rule matches an argv and gives the exit code
  // and output the double answers with.
  void rules(const json& rules) const { home.write_scenario({{"rules", rules}}); }

  testing::DoubleHome home;
  // Members are built in declaration order, so home exists before tools is built from it.
  testing::FakeTools tools{home};
};

TEST_F(LocalRegistryInstall, ASlugOfBlanksIsRefused) {
  // A slug that is only blanks fails before any runtime call is made.
  auto answer = install(" \t");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "skill slug is required");
  EXPECT_TRUE(home.call_argvs().empty());
}

TEST_F(LocalRegistryInstall, AFreshInstallIsReportedInstalled) {
  // The slug is trimmed. A display name of blanks falls back to the slug. After the install, a
  // "skills list --json" call runs as the last call to check the result.
  auto answer = install(" jq-helper ", "  ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(records::write(*answer),
            R"({"slug":"jq-helper","displayName":"jq-helper","installed":true,)"
            R"("message":"Skill installed on the selected instance. Start a new Tessoran )"
            R"(session if needed."})");
  EXPECT_THAT(install_calls(), ElementsAre(ElementsAre("skills", "install", "jq-helper")));
  EXPECT_EQ(home.call_argvs().back(), (std::vector<std::string>{"skills", "list", "--json"}));
}

TEST_F(LocalRegistryInstall, AlreadyThereIsRetriedWithForce) {
  // The first install leaves the skill in the double, so the second plain attempt fails as already
  // there and is retried with --force.
  ASSERT_TRUE(install("jq-helper"));
  auto again = install("jq-helper", "JQ Helper");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->display_name, "JQ Helper");
  EXPECT_THAT(install_calls(),
              ElementsAre(ElementsAre("skills", "install", "jq-helper"),
                          ElementsAre("skills", "install", "jq-helper"),
                          ElementsAre("skills", "install", "jq-helper", "--force")));
}

TEST_F(LocalRegistryInstall, ForceFailsThenUpdateSucceeds) {
  // The --force attempt fails with "no", which is not an already-there text, yet an --update
  // attempt still follows and succeeds. Once the first attempt is judged already there, the later
  // attempts go ahead whatever they print.
  rules(json::parse(R"([
      {"argv": ["skills", "install", "s"], "exit": 1, "stdout": "",
       "stderr": "Skill ALREADY EXISTS\n"},
      {"argv": ["skills", "install", "s", "--force"], "exit": 1, "stdout": "", "stderr": "no\n"}])"));
  auto answer = install("s");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->installed);
  EXPECT_EQ(install_calls().back(),
            (std::vector<std::string>{"skills", "install", "s", "--update"}));
}

TEST_F(LocalRegistryInstall, OtherFailuresAreAnsweredAtOnce) {
  // The failure is not an already-there text, so only one attempt is made. The error gives the
  // command, the exit code and the trimmed stderr.
  rules(json::parse(R"([{"argv": ["skills", "install", "..."], "exit": 2, "stdout": "",
                         "stderr": "network unreachable\n"}])"));
  auto answer = install("s");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "tessoran skills install s failed (exit code: 2). network unreachable");
  EXPECT_EQ(install_calls().size(), 1u);
}

// All three attempts fail. The error keeps the first attempt's exit code and text, not the last
// one's. Once the workspace folder for s exists, the same failures count as installed.
TEST_F(LocalRegistryInstall, AllAttemptsFailingGiveTheFirstTextUnlessTheFolderIsThere) {
  rules(json::parse(R"([
      {"argv": ["skills", "install", "s"], "exit": 1, "stdout": "", "stderr": "exists at x\n"},
      {"argv": ["skills", "install", "s", "..."], "exit": 3, "stdout": "", "stderr": "later\n"}])"));
  auto answer = install("s");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "tessoran skills install s failed (exit code: 1). exists at x");
  EXPECT_EQ(install_calls().size(), 3u);

  fs::create_directories(home.home() + "/.tessoran/workspace/skills/s");
  auto rescued = install("s");
  ASSERT_TRUE(rescued) << rescued.error();
  EXPECT_TRUE(rescued->installed);
}

// The list entry matches by name in another letter case ("Pretty Name" against "pretty name") but
// is disabled, so installed is false and the softer message is used. In the second case, a list
// that does not mention t still gives installed true: being absent from the list is not read as a
// failure.
TEST_F(LocalRegistryInstall, TheInstalledCheck) {
  // The list names the skill disabled and not installed: not installed.
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["skills", "list", "--json"],
       "json": {"skills": [{"name": "Pretty Name", "skillKey": "other", "disabled": true}]}}]})"));
  auto disabled = install("s", "pretty name");
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_FALSE(disabled->installed);
  EXPECT_EQ(disabled->message,
            "Install command completed. Start a new Tessoran session to refresh the skill list "
            "if needed.");

  // A list that does not name the skill: installed.
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["skills", "list", "--json"], "json": {"skills": [{"name": "other"}]}}]})"));
  auto unnamed = install("t");
  ASSERT_TRUE(unnamed) << unnamed.error();
  EXPECT_TRUE(unnamed->installed);
}

}  // namespace
}  // namespace studio::skills
