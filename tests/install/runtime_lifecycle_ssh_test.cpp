// Upgrade and uninstall against the real test sshd. Upgrade and uninstall work on
// the "bare" test user, whose home gets the fake npm and the CLI double for each test and is
// emptied again afterwards, so the other remote tests still find that user bare.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/instance_console.hpp"
#include "install/runtime_lifecycle.hpp"
#include "ssh/command.hpp"
#include "ssh/scp.hpp"
#include "support/sshd.hpp"

namespace studio::install {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The "bare" user with npm (the fake) on PATH and the double installed by it into ~/.npm-global,
// the way the install steps leave a host, and some user data in ~/.tessoran.
class RemoteLifecycle : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped())
      return;
    login = testing::password_login(sshd, sshd.bare);
    const std::string fixtures = STUDIO_TEST_FIXTURES;
    run("rm -rf ~/.local ~/.npm-global ~/.tessoran ~/.tessoran-double && mkdir -p "
        "~/.npm-global/bin ~/.tessoran && printf '{\"keep\": true}\\n' > "
        "~/.tessoran/tessoran.json");
    // The scripts put the prefix's bin folder first on PATH: the fake npm there wins over any
    // real one. It installs the file beside its own folder.
    put(".npm-global/bin/npm", fixtures + "/fake-npm/npm");
    put(".npm-global/tessoran", fixtures + "/tessoran");
    run("~/.npm-global/bin/npm install -g --prefix ~/.npm-global tessoran");
  }

  void TearDown() override {
    if (!IsSkipped())
      run("rm -rf ~/.npm-global ~/.npm ~/.tessoran ~/.tessoran-double");
  }

  ssh::RemoteCommandOutput run(const std::string& command) {
    auto session = open(login);
    auto output = ssh::run_remote_command(session, command);
    if (!output)
      throw std::runtime_error(output.error());
    if (output->exit_status != 0)
      throw std::runtime_error(command + ": " + output->stderr_text);
    return *output;
  }

  // Copied, not written by a here-document: the CLI double is larger than one SSH request.
  void put(const std::string& home_relative_path, const std::string& local) {
    auto session = open(login);
    auto sent = ssh::scp_upload_file(session, local, home_relative_path, 0755);
    if (!sent)
      throw std::runtime_error(sent.error());
  }

  bool remote_exists(const std::string& path) {
    auto session = open(login);
    auto output = ssh::run_remote_command(session, "test -e " + path);
    return output && output->exit_status == 0;
  }

  // A resource folder holding only `script` as both remote scripts of the linux folder.
  App app_with_script(const std::string& script) {
    auto folder = scripts.path() / "scripts" / "install" / "linux";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "upgrade_tessoran.sh") << script;
    std::ofstream(folder / "uninstall_tessoran.sh") << script;
    return App(AppParts{
        .resource_dir = [dir = scripts.path()]() -> Result<std::filesystem::path> { return dir; }});
  }

  records::RemoteTessoranConnectionRequest login;
  App app;
  testing::TempDir scripts;
};

TEST_F(RemoteLifecycle, UpgradeThenUninstallKeepTheUsersData) {
  auto upgraded = upgrade_runtime(app, {.remote = login, .remote_target_os = "Linux"});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_EQ(upgraded->message, "Tessoran upgrade finished on the remote host.");
  ASSERT_TRUE(upgraded->log);
  EXPECT_THAT(*upgraded->log, StartsWith("Current version: tessoran 0.0.0-double"));
  EXPECT_THAT(*upgraded->log,
              HasSubstr("Upgrading tessoran@latest in " + sshd.bare.home + "/.npm-global..."));
  EXPECT_THAT(*upgraded->log, HasSubstr("The gateway was restarted."));
  std::cout << "upgrade log:\n" << *upgraded->log << "\n";

  records::UninstallRemoteTessoranRequest request;
  static_cast<records::RemoteTessoranConnectionRequest&>(request) = login;
  request.target_os = "linux";
  auto removed = uninstall_remote_runtime(app, request);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "Tessoran uninstalled successfully on remote host.");
  ASSERT_TRUE(removed->output);
  EXPECT_THAT(*removed->output, HasSubstr("The Tessoran CLI was removed."));
  EXPECT_THAT(*removed->output,
              HasSubstr("Your data in " + sshd.bare.home +
                        "/.tessoran (configuration, workspace and backups) was kept."));
  std::cout << "uninstall output:\n" << *removed->output << "\n";
  EXPECT_FALSE(remote_exists("~/.npm-global/bin/tessoran"));
  EXPECT_TRUE(remote_exists("~/.tessoran/tessoran.json"));
}

TEST_F(RemoteLifecycle, AFailingScriptLeavesNoTemporaryFileAndReportsItsOutput) {
  // The script names itself, holds its own here-document's first delimiter and fails.
  auto scripted = app_with_script(
      "echo \"$0\"\n"
      "echo 'not a delimiter: __TESSORAN_UPGRADE_SCRIPT_' >&2\n"
      "exit 7\n");
  auto upgraded = upgrade_runtime(scripted, {.remote = login, .remote_target_os = "linux"});
  ASSERT_FALSE(upgraded);
  EXPECT_THAT(upgraded.error(), StartsWith("remote Tessoran upgrade failed (exit code: 7). "
                                           "/tmp/tessoran-studio-upgrade-"));
  EXPECT_THAT(upgraded.error(), HasSubstr("\nnot a delimiter: __TESSORAN_UPGRADE_SCRIPT_"));
  std::string path = upgraded.error().substr(upgraded.error().find("/tmp/"));
  path = path.substr(0, path.find('\n'));
  EXPECT_FALSE(remote_exists(path)) << path;

  records::UninstallRemoteTessoranRequest request;
  static_cast<records::RemoteTessoranConnectionRequest&>(request) = login;
  request.target_os = "linux";
  auto removed = uninstall_remote_runtime(scripted, request);
  ASSERT_FALSE(removed);
  EXPECT_THAT(
      removed.error(),
      StartsWith("remote uninstall failed (exit code: 7). /tmp/tessoran-studio-uninstall-"));
}

TEST_F(RemoteLifecycle, AQuietScriptAnswersNoOutput) {
  auto quiet = app_with_script("true\n");
  auto upgraded = upgrade_runtime(quiet, {.remote = login, .remote_target_os = "macos"});
  // A macOS target looks in its own folder, which this resource folder lacks.
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(upgraded.error(), "missing remote upgrade script for target 'macos'");
  upgraded = upgrade_runtime(quiet, {.remote = login, .remote_target_os = "linux"});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_EQ(upgraded->log, std::nullopt);
}

}  // namespace
}  // namespace studio::install
