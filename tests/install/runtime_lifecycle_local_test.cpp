// The console, upgrade and uninstall on this machine: real bash, the shipped linux scripts, the
// runtime CLI double installed by the fake npm into a throw-away home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/instance_console.hpp"
#include "install/runtime_lifecycle.hpp"
#include "support/tessoran_double.hpp"

namespace studio::install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The command is trimmed of its leading spaces and trailing " \n" before bash runs it. Combined
// output here is stdout, then "\n", then stderr: "hi\n" + "\n" + "err\n".
TEST(LocalConsole, AnswersEveryPartOfTheRun) {
  auto answer = run_instance_command({.command = "  echo hi; echo err >&2; exit 3 \n"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->success);
  EXPECT_EQ(answer->command, "echo hi; echo err >&2; exit 3");
  EXPECT_EQ(answer->shell, "bash");
  EXPECT_EQ(answer->platform, "linux");
  EXPECT_EQ(answer->exit_code, 3);
  EXPECT_EQ(answer->stdout_text, "hi\n");
  EXPECT_EQ(answer->stderr_text, "err\n");
  EXPECT_EQ(answer->combined_output, "hi\n\nerr\n");
}

TEST(LocalConsole, SuccessFollowsTheExitCodeAloneAndBytesAreDecoded) {
  // Output on stderr alone does not fail a command whose exit code is 0; with stdout empty,
  // combined output is just the stderr text.
  auto only_err = execute_local_instance_command("printf 'warn' >&2");
  ASSERT_TRUE(only_err) << only_err.error();
  EXPECT_TRUE(only_err->success);
  EXPECT_EQ(only_err->exit_code, 0);
  EXPECT_EQ(only_err->stdout_text, "");
  EXPECT_EQ(only_err->combined_output, "warn");

  // The byte 0377 is not valid UTF-8 and decodes to U+FFFD. The shell killing itself with SIGTERM
  // (15) reports 128 + 15 = 143, which counts as failure.
  auto bad_bytes = execute_local_instance_command("printf 'a\\377b'; kill -TERM $$");
  ASSERT_TRUE(bad_bytes) << bad_bytes.error();
  EXPECT_EQ(bad_bytes->stdout_text, "a\uFFFDb");
  EXPECT_EQ(bad_bytes->exit_code, 128 + 15);
  EXPECT_FALSE(bad_bytes->success);
}

TEST(LocalConsole, TheDurationCoversTheRun) {
  auto answer = execute_local_instance_command("sleep 0.2");
  ASSERT_TRUE(answer) << answer.error();
  // sleep 0.2 takes at least 200 ms, so the measured duration must be 200 or more.
  EXPECT_GE(answer->duration_ms, 200u);
}

// A home with the fake npm first on PATH and the double installed by it into ~/.npm-global, the
// way the install step leaves a machine.
class LocalLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string fixtures = STUDIO_TEST_FIXTURES;
    // The fake npm is linked into the home's bin folder; FAKE_NPM_CLI_SOURCE names the file it
    // installs as the CLI, and FAKE_NPM_LOG collects its calls for npm_log().
    std::filesystem::create_symlink(fixtures + "/fake-npm/npm", home.bin_dir() + "/npm");
    home.env().set("FAKE_NPM_CLI_SOURCE", fixtures + "/tessoran");
    home.env().set("FAKE_NPM_LOG", home.home() + "/npm.log");
    // The scripts also look at a system folder; keep them out of this machine's own.
    home.env().set("TESSORAN_SYSTEM_BIN_DIR", "");
    home.env().set("TESSORAN_NPM_PREFIX", std::nullopt);
    home.env().set("TESSORAN_NPM_PACKAGE", std::nullopt);
    home.env().set("TESSORAN_NPM_VERSION", std::nullopt);
    // Installs the double into the prefix through the fake npm; if the install fails the ASSERT
    // ends SetUp and the test does not go on.
    std::string install = "npm install -g --prefix '" + prefix() + "' tessoran >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    std::filesystem::create_directories(home.home() + "/.tessoran");
    // User data written after the install; the uninstall tests check it survives.
    std::ofstream(home.home() + "/.tessoran/tessoran.json") << "{\"keep\": true}\n";
  }

  std::string prefix() const { return home.home() + "/.npm-global"; }
  std::string npm_log() const {
    std::ifstream in(home.home() + "/npm.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::DoubleHome home{false};
  App app;
};

// The upgrade log opens with the double's version, npm is called with the prefix, and the double
// records a "gateway restart" call; the uninstall then removes prefix/bin/tessoran but keeps
// ~/.tessoran.
TEST_F(LocalLifecycle, UpgradeThenUninstallKeepTheUsersData) {
  auto upgraded = upgrade_runtime(app, {});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_TRUE(upgraded->success);
  EXPECT_EQ(upgraded->message, "Tessoran upgrade finished.");
  ASSERT_TRUE(upgraded->log);
  EXPECT_THAT(*upgraded->log, StartsWith("Current version: tessoran 0.0.0-double"));
  EXPECT_THAT(*upgraded->log, HasSubstr("Upgrading tessoran@latest in " + prefix()));
  EXPECT_THAT(*upgraded->log, HasSubstr("The gateway was restarted."));
  EXPECT_THAT(npm_log(), HasSubstr("install -g --prefix " + prefix()));
  EXPECT_THAT(home.call_argvs(),
              ::testing::Contains(std::vector<std::string>{"gateway", "restart"}));

  auto removed = uninstall_local_runtime(app);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "Tessoran uninstalled successfully.");
  ASSERT_TRUE(removed->output);
  EXPECT_THAT(*removed->output, HasSubstr("The Tessoran CLI was removed."));
  EXPECT_THAT(*removed->output,
              HasSubstr("/.tessoran (configuration, workspace and backups) was kept"));
  EXPECT_FALSE(std::filesystem::exists(prefix() + "/bin/tessoran"));
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/.tessoran/tessoran.json"));
}

TEST_F(LocalLifecycle, AFailingScriptReportsItsExitCodeAndOutput) {
  // Makes the fake npm fail; the error carries the script path, exit code 1 and the script's
  // output, with the npm E404 text from stderr.
  home.env().set("FAKE_NPM_FAIL", "1");
  auto upgraded = upgrade_runtime(app, {});
  ASSERT_FALSE(upgraded);
  const std::string script =
      (std::filesystem::path(*app.resource_dir()) / "scripts/install/linux/upgrade_tessoran.sh")
          .string();
  EXPECT_THAT(upgraded.error(), StartsWith("upgrade script '" + script +
                                           "' failed (exit code: 1). "
                                           "Current version: tessoran 0.0.0-double"));
  // Standard error comes after standard output.
  EXPECT_THAT(upgraded.error(), HasSubstr("npm error code E404"));
  EXPECT_THAT(upgraded.error(), Not(HasSubstr("upgrade finished")));
}

TEST_F(LocalLifecycle, AnUninstallThatCannotRemoveTheCliFails) {
  // A CLI that no npm prefix of this user holds stays; the script says so and fails.
  std::filesystem::create_symlink(testing::DoubleHome::script(), home.bin_dir() + "/tessoran");
  auto removed = uninstall_local_runtime(app);
  ASSERT_FALSE(removed);
  EXPECT_THAT(removed.error(), HasSubstr("failed (exit code: 1). "));
  EXPECT_THAT(removed.error(), HasSubstr("is still installed and cannot be removed"));
}

}  // namespace
}  // namespace studio::install
