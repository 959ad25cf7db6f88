// Upgrade and uninstall: their pure pieces, the checks that refuse a request before any process or
// connection exists, and the runs on this machine (real bash, the shipped linux scripts, the
// runtime CLI double installed by the fake npm into a throw-away home).

#include "install/runtime_lifecycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/instance_console.hpp"
#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(ScriptOutputLog, TrimsEachStreamAndJoinsTheNonEmptyOnes) {
  struct Case {
    const char* out;
    const char* err;
    const char* log;
  };
  for (const Case& c : {
           Case{"", "", ""}, Case{" \n\t", "\r\n", ""}, Case{"", "  only err\n", "only err"},
           Case{"\nout\n", "", "out"}, Case{"out\n\n", "\nerr \n", "out\nerr"},
           Case{"\u00a0a b\u2003", "", "a b"},  // Unicode white space goes too
       }) {
    EXPECT_EQ(script_output_log(c.out, c.err), c.log) << c.out << "|" << c.err;
  }
}

TEST(ScriptDelimiter, GrowsUntilTheScriptNoLongerHoldsIt) {
  const std::string first = "__TESSORAN_UPGRADE_SCRIPT_42__";
  EXPECT_EQ(script_delimiter("__TESSORAN_UPGRADE_SCRIPT_", "echo hi\n", 42), first);
  EXPECT_EQ(script_delimiter("__TESSORAN_UPGRADE_SCRIPT_", "x" + first + "y", 42), first + "_X");
  EXPECT_EQ(script_delimiter("__TESSORAN_UPGRADE_SCRIPT_", first + "\n" + first + "_X", 42),
            first + "_X_X");
}

// Runs a command text the way a remote login shell gets it, here; answers the exit status.
int run_in_sh(const std::string& command, const std::filesystem::path& output) {
  ::setenv("STUDIO_CMD", command.c_str(), 1);
  int status = std::system(("sh -c 'eval \"$STUDIO_CMD\"' >" + output.string() + " 2>&1").c_str());
  ::unsetenv("STUDIO_CMD");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The remote command text runs here in a plain shell: it must carry the script unexpanded, hand
// back the script's status and leave no temporary file behind, whatever the script did.
TEST(RemoteScriptCommand, RunsTheScriptVerbatimAndRemovesItsTemporaryFile) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "run");
  const std::string script =
      "echo \"$0\" > \"$(dirname \"$0\")/../seen\"\n"
      "echo 'single $HOME `date`'\n"
      "echo \"double $((6 * 7))\"\n"
      "exit 7";
  std::string command = remote_script_command((dir.path() / "run" / "job-XXXXXX").string(),
                                              script_delimiter("__D_", script, 1), script);
  EXPECT_EQ(run_in_sh(command, dir.path() / "out"), 7);

  std::ifstream out(dir.path() / "out");
  std::string line1, line2;
  std::getline(out, line1);
  std::getline(out, line2);
  EXPECT_EQ(line1, "single $HOME `date`");
  EXPECT_EQ(line2, "double 42");

  std::ifstream seen(dir.path() / "seen");
  std::string script_path;
  std::getline(seen, script_path);
  EXPECT_THAT(script_path, HasSubstr("/run/job-"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "run")) << "left " << script_path;

  std::filesystem::create_directories(dir.path() / "ok");
  EXPECT_EQ(
      run_in_sh(remote_script_command((dir.path() / "ok" / "job-XXXXXX").string(), "__D__", "true"),
                dir.path() / "out"),
      0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "ok"));
}

// A file that cannot be written (its folder is gone) ends the command non-zero, without running
// anything.
TEST(RemoteScriptCommand, AFolderThatCannotTakeTheScriptFailsTheCommand) {
  testing::TempDir dir;
  EXPECT_NE(run_in_sh(remote_script_command((dir.path() / "missing" / "job-XXXXXX").string(),
                                            "__D__", "echo ran"),
                      dir.path() / "out"),
            0);
  std::ifstream out(dir.path() / "out");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, ::testing::Not(HasSubstr("ran\n")));
}

// A resource folder without scripts, and a connection nobody listens on: each refusal below must
// come before any lookup or connection that would give another text.
class Refusals : public ::testing::Test {
 protected:
  App app{
      AppParts{.resource_dir = [this]() -> Result<std::filesystem::path> { return empty.path(); }}};
  testing::TempDir empty;

  static records::RemoteTessoranConnectionRequest nowhere() {
    return {.host = "127.0.0.1", .port = 1, .username = "u", .password = "p"};
  }
};

TEST_F(Refusals, RemoteUpgradeChecksTheTargetFirst) {
  records::UpgradeTessoranRuntimeRequest request{.remote = nowhere()};
  const char* windows_text = "Tessoran upgrade over SSH is not supported for Windows servers.";
  for (std::optional<std::string> os :
       {std::optional<std::string>{}, std::optional<std::string>{"Windows 11"}}) {
    request.remote_target_os = os;
    auto answer = upgrade_runtime(app, request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), windows_text);
  }
  request.remote_target_os = "Darwin";
  EXPECT_EQ(upgrade_runtime(app, request).error(),
            "missing remote upgrade script for target 'macos'");
}

TEST_F(Refusals, RemoteUninstallChecksHostAndUserBeforeTheTarget) {
  records::UninstallRemoteTessoranRequest request;
  static_cast<records::RemoteTessoranConnectionRequest&>(request) = nowhere();
  request.host = " \t";
  request.target_os = "windows";
  EXPECT_EQ(uninstall_remote_runtime(app, request).error(), "remote host is required");
  request.host = "127.0.0.1";
  request.username = " ";
  EXPECT_EQ(uninstall_remote_runtime(app, request).error(), "remote username is required");
  request.username = "u";
  EXPECT_EQ(uninstall_remote_runtime(app, request).error(),
            "remote windows uninstall is not supported in this flow");
  request.target_os.reset();
  EXPECT_EQ(uninstall_remote_runtime(app, request).error(),
            "remote windows uninstall is not supported in this flow");
  request.target_os = "ubuntu";
  EXPECT_EQ(uninstall_remote_runtime(app, request).error(),
            "missing uninstall script for target 'linux'");
}

TEST_F(Refusals, LocalRunsNeedTheirScript) {
  EXPECT_EQ(upgrade_runtime(app, {}).error(), "missing upgrade script for target 'linux'");
  EXPECT_EQ(uninstall_local_runtime(app).error(), "missing uninstall script for target 'linux'");
}

// A home with the fake npm first on PATH and the double installed by it into ~/.npm-global, the
// way the install step leaves a machine.
class LocalLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string fixtures = STUDIO_TEST_FIXTURES;
    std::filesystem::create_symlink(fixtures + "/fake-npm/npm", home.bin_dir() + "/npm");
    home.env().set("FAKE_NPM_CLI_SOURCE", fixtures + "/tessoran");
    home.env().set("FAKE_NPM_LOG", home.home() + "/npm.log");
    // The scripts also look at a system folder; keep them out of this machine's own.
    home.env().set("TESSORAN_SYSTEM_BIN_DIR", "");
    home.env().set("TESSORAN_NPM_PREFIX", std::nullopt);
    home.env().set("TESSORAN_NPM_PACKAGE", std::nullopt);
    home.env().set("TESSORAN_NPM_VERSION", std::nullopt);
    std::string install = "npm install -g --prefix '" + prefix() + "' tessoran >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    std::filesystem::create_directories(home.home() + "/.tessoran");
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
