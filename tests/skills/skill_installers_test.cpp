// Making a skill usable on this machine: its missing programs through the fake package managers,
// and the runtime's installer module run by the real Node.js from an npm-style package tree.

#include "skills/skill_installers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "skills/fake_tools.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(RequiredBins, NamesOfBinsAndAnyBinsOnceEach) {
  struct Case {
    std::vector<std::string> missing;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> groups;
  };
  // Only `bins:` and `anyBins:` lines count. Their prefix is matched regardless of case and
  // surrounding spaces, and empty items are dropped. Each `bins` name forms its own group; an
  // `anyBins` line forms one group of its alternatives. A name is kept once, compared without
  // case: in the third row, `jq` in the `anyBins` line repeats `JQ`, so that group shrinks to
  // `{yq}`, and the second `uv` is dropped. Lines such as `bins` without a colon, `os:` or
  // `binaries:` are ignored.
  const Case cases[] = {
      {{"bins: jq, ffmpeg", "env: KEY"}, {"jq", "ffmpeg"}, {{"jq"}, {"ffmpeg"}}},
      {{"anyBins: rg, ripgrep"}, {"rg", "ripgrep"}, {{"rg", "ripgrep"}}},
      {{"bins: JQ", "anyBins: jq, yq", " BINS : uv,, ,uv"},
       {"JQ", "yq", "uv"},
       {{"JQ"}, {"yq"}, {"uv"}}},
      {{"bins", "os: darwin", "blocked: allowlist", "binaries: x"}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_required_bins(c.missing), c.names) << ::testing::PrintToString(c.missing);
    EXPECT_EQ(parse_required_bin_groups(c.missing), c.groups)
        << ::testing::PrintToString(c.missing);
  }
}

class LocalBins : public ::testing::Test {
 protected:
  bool installed(const std::string& program) const {
    // A program counts as installed when the package manager has left a file named after it in
    // `pkg_dir`.
    return fs::exists(tools.pkg_dir() + "/" + program);
  }

  testing::DoubleHome home;
  testing::FakeTools tools{home, {"apt-get", "sudo"}};
};

TEST_F(LocalBins, MissingProgramsAreInstalledThroughTheManagerWithSudoN) {
  // The `env: KEY` line is not a program and is ignored.
  auto answer = install_skill_bins_local({"bins: jq, tmux", "env: KEY"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(*answer, ElementsAre("jq", "tmux"));
  // Programs are installed one at a time, in order, and each install is preceded by its own
  // update. Each of these commands appears first with `sudo -n` and then on its own.
  EXPECT_THAT(
      tools.calls(),
      ElementsAre("sudo -n apt-get update", "apt-get update", "sudo -n apt-get install -y jq",
                  "apt-get install -y jq", "sudo -n apt-get update", "apt-get update",
                  "sudo -n apt-get install -y tmux", "apt-get install -y tmux"));
}

TEST_F(LocalBins, PresentProgramsAreSkippedAndCountForNothing) {
  // `cat`, `python3` and `sh` are found on the PATH, and `sh` alone meets the `anyBins` group, so
  // nothing is installed and the returned list is empty.
  auto answer = install_skill_bins_local({"bins: cat, python3", "anyBins: not-here, sh"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(*answer, IsEmpty());
  EXPECT_THAT(tools.calls(), IsEmpty());
}

TEST_F(LocalBins, AnAnyBinsGroupIsMetByTheAlternativeThatGetsInstalled) {
  // "ripgrep" has no row: once rg is installed the group is met all the same.
  auto answer = install_skill_bins_local({"anyBins: ripgrep, rg"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(*answer, ElementsAre("rg"));
  EXPECT_TRUE(installed("rg"));
}

TEST_F(LocalBins, ProgramsLeftMissingAreReportedTogether) {
  auto answer = install_skill_bins_local({"bins: ripgrep, jq", "anyBins: python, nope"});
  ASSERT_FALSE(answer);
  // `ripgrep` has no package, and neither `anyBins` alternative exists. All three are reported
  // together under `bins`, after `jq` has been installed anyway.
  EXPECT_EQ(answer.error(), "missing requirements: bins: ripgrep, python, nope");
  EXPECT_TRUE(installed("jq"));
}

TEST_F(LocalBins, AFailedInstallEndsEverythingWithTheBashRunnersText) {
  tools.fail_installs("E: Unable to locate package jq");
  auto answer = install_skill_bins_local({"bins: jq, tmux"});
  ASSERT_FALSE(answer);
  // The error carries the script's exit code and its output, which starts with the update's own
  // lines.
  EXPECT_EQ(answer.error(),
            "bash command failed (exit code: 1). Reading package lists... Done\n"
            "E: Unable to locate package jq");
  // The first failed install ends the run, so `tmux` is never tried.
  EXPECT_THAT(tools.calls(), ::testing::Not(::testing::Contains(HasSubstr("tmux"))));
}

TEST(LocalBinsWithoutManager, TheCommandsOwnFailure) {
  testing::DoubleHome home;
  // No managers are given to the tools, so the install script itself fails.
  testing::FakeTools tools(home);
  auto answer = install_skill_bins_local({"bins: jq"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "bash command failed (exit code: 1). no supported package manager found");
}

TEST(PackageRoot, FromTheLocatedCli) {
  testing::DoubleHome home;
  const fs::path prefix = fs::path(home.home()) / "prefix";
  fs::create_directories(prefix / "lib" / "node_modules" / "tessoran");
  fs::create_directories(prefix / "bin");
  // A path ending in `.mjs`, matched regardless of case, gives its own directory as the root.
  auto from_mjs = runtime_package_root(prefix / "anywhere" / "Tessoran.MJS");
  ASSERT_TRUE(from_mjs) << from_mjs.error();
  EXPECT_EQ(*from_mjs, prefix / "anywhere");
  // A bare file name has no directory to return, so it cannot give a root.
  EXPECT_EQ(runtime_package_root("tessoran.mjs").error(),
            "failed to resolve tessoran package root");

  // A CLI directly under `<prefix>/bin` maps to `<prefix>/lib/node_modules/tessoran`, which must
  // exist and is returned as a canonical path.
  auto derived = runtime_package_root(prefix / "bin" / "tessoran");
  ASSERT_TRUE(derived) << derived.error();
  EXPECT_EQ(*derived, fs::canonical(prefix / "lib" / "node_modules" / "tessoran"));
  // A CLI nested deeper under `bin`, one at the filesystem root, and one with no directory at all
  // have no prefix to derive from.
  for (const fs::path& cli :
       {prefix / "bin" / "deeper" / "tessoran", fs::path("/tessoran"), fs::path("tessoran")}) {
    auto root = runtime_package_root(cli);
    ASSERT_FALSE(root) << cli;
    EXPECT_EQ(root.error(), "failed to derive tessoran package root from binary path");
  }
}

// The runtime CLI double as an npm package; each test puts one of the installer-module stand-ins
// of tests/fixtures/skill-installers into its dist folder.
class RuntimeModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // `.tessoran` is created without a configuration file. Each test then puts its module into
    // `dist` through `use_module`.
    root_ = testing::install_double_as_npm_package(home, "");
    fs::create_directories(fs::path(home.home()) / ".tessoran");
  }

  fs::path root() const { return root_; }
  fs::path dist() const { return root() / "dist"; }

  void use_module(const std::string& fixture, const std::string& name = "skills-install-a1b2.js") {
    // `copy_file` with default options throws if the target already exists, so a second module
    // under the same name needs the old file removed first.
    fs::copy_file(fs::path(STUDIO_TEST_FIXTURES) / "skill-installers" / fixture, dist() / name);
  }

  // A missing log file yields an empty list, so an install that was never logged reads as none.
  std::vector<json> installs() const {
    std::vector<json> lines;
    std::ifstream log(home.double_dir() + "/skill-installs.jsonl");
    for (std::string line; std::getline(log, line);) {
      lines.push_back(json::parse(line));
    }
    return lines;
  }

  testing::DoubleHome home;
  testing::FakeTools tools{home};
  fs::path root_;
};

TEST_F(RuntimeModule, TheModuleGetsItsFiveMembersAndTheConfigurationOnStandardInput) {
  use_module("export-t.js");
  // A configuration far larger than a pipe holds, with a secret that must not reach argv.
  json config = {{"skills", {{"entries", {{"weather", {{"enabled", true}}}}}}},
                 {"models", {{"apiKey", "sk-secret-value"}}},
                 {"padding", std::string(300000, 'x')}};
  std::ofstream(fs::path(home.home()) / ".tessoran/tessoran.json") << config.dump(2);

  // The skill name reaches the module as given, `Weather`, without being lowercased.
  auto done = install_skill_via_runtime_module("Weather", "brew-curl");
  ASSERT_TRUE(done) << done.error();
  auto calls = installs();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("skillName"), "Weather");
  EXPECT_EQ(calls[0].at("installId"), "brew-curl");
  // The workspace is `.tessoran/workspace` under the home, and the configuration arrives as the
  // same JSON value that was written.
  EXPECT_EQ(calls[0].at("workspaceDir"), home.home() + "/.tessoran/workspace");
  EXPECT_EQ(calls[0].at("timeoutMs"), 480000);
  EXPECT_EQ(calls[0].at("config"), config);
}

TEST_F(RuntimeModule, OnlyInstallSkillExported) {
  use_module("export-install-skill.js");
  auto done = install_skill_via_runtime_module("notes", "node-notes");
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(installs().size(), 1u);
  // Without a configuration file, the module receives an empty object rather than no `config`
  // member.
  EXPECT_EQ(installs()[0].at("config"), json::object());  // no configuration file
}

TEST_F(RuntimeModule, FailuresOfTheModule) {
  struct Case {
    const char* fixture;
    const char* file;  // its name in dist
    const char* install_id;
    std::string error_start;
    std::string error_holds;
  };
  // A non-ok status becomes `Install failed:` followed by the module's message, or by a generic
  // text when it gives none. A thrown error or a missing `installSkill` export makes node exit
  // with code 1, and its output is appended to the error. A `.mjs` file in `dist` is not picked up
  // as the module.
  const Case cases[] = {
      {"not-ok.js", "skills-install-a.js", "plain",
       "Install failed: installer returned non-ok status", ""},
      {"not-ok.js", "skills-install-a.js", "with-message", "Install failed: brew is not installed",
       ""},
      {"throws.js", "skills-install-a.js", "x", "skill installer module failed (exit code: 1). ",
       "installer exploded"},
      {"export-nothing.js", "skills-install-a.js", "x",
       "skill installer module failed (exit code: 1). ",
       "installSkill export not found in skills-install-a.js"},
      {"export-t.js", "skills-install-a.mjs", "x", "skill installer module failed (exit code: 1). ",
       "skills-install module not found under " + dist().string()},
  };
  for (const Case& c : cases) {
    // Every case's file is removed before the next copy: `copy_file` would refuse an existing
    // name, and a leftover module would be found instead of this case's.
    for (const char* old : {"skills-install-a.js", "skills-install-a.mjs"}) {
      fs::remove(dist() / old);
    }
    use_module(c.fixture, c.file);
    auto done = install_skill_via_runtime_module("s", c.install_id);
    ASSERT_FALSE(done) << c.fixture;
    EXPECT_THAT(done.error(), ::testing::StartsWith(c.error_start)) << c.fixture;
    EXPECT_THAT(done.error(), HasSubstr(c.error_holds)) << c.fixture;
  }
  // No failing case got far enough to log an install.
  EXPECT_THAT(installs(), IsEmpty());
}

TEST_F(RuntimeModule, ThePackageMustHaveADistFolderAndNodeMustBeFound) {
  // Without `dist`, the call fails before node is looked for, and the error names the package
  // root.
  fs::remove_all(dist());
  auto no_dist = install_skill_via_runtime_module("s", "x");
  ASSERT_FALSE(no_dist);
  EXPECT_EQ(no_dist.error(), "tessoran dist directory not found under '" + root().string() + "'");

  fs::create_directories(dist());
  use_module("export-t.js");
  // Removing `node` from the tools directory leaves no node to run the module.
  fs::remove(tools.tools_dir() + "/node");
  auto no_node = install_skill_via_runtime_module("s", "x");
  ASSERT_FALSE(no_node);
  EXPECT_THAT(no_node.error(), ::testing::StartsWith("failed to locate local node binary."));
}

}  // namespace
}  // namespace studio::skills
