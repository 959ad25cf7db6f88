// The Weixin channel plugin installed on a remote host: the real "linux" script staged on the test
// OpenSSH server's "cli" user and run against its CLI double, the staging folder gone on every
// path, no line reported as an event.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/channel_plugin_install.hpp"
#include "support/remote_double.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class RemoteWeixinInstall : public testing::RemoteDoubleTest {
 protected:
  void SetUp() override {
    RemoteDoubleTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    login = clean_cli();
  }

  void TearDown() override {
    if (!IsSkipped()) {
      (void)clean_cli();
    }
  }

  // Every line a run reports; a remote run must report none.
  ChannelPluginResources resources(const fs::path& dir) {
    return {dir, [this](const records::ChannelPluginLogPayload& payload) {
              events.push_back(payload.line);
            }};
  }

  // The staging folder of a script path the answer named.
  static fs::path staging_folder_of(const std::string& script_path) {
    return fs::path(script_path).parent_path();
  }

  // The staging folder of the script path a failure text names between single quotes.
  static fs::path staging_folder_in(const std::string& failure) {
    const std::size_t open = failure.find('\'');
    return staging_folder_of(failure.substr(open + 1, failure.find('\'', open + 1) - open - 1));
  }

  records::RemoteTessoranConnectionRequest login;
  std::vector<std::string> events;
};

TEST_F(RemoteWeixinInstall, TheLinuxScriptInstallsThePluginAndLeavesNoStagingFolder) {
  auto installed =
      install_weixin_channel_plugin(resources(STUDIO_SOURCE_TREE), std::nullopt, login);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->target_os, "linux");
  EXPECT_THAT(installed->script_path,
              MatchesRegex("/tmp/tessoran-studio-install-weixin-[0-9]+-[A-Za-z0-9]+/"
                           "install_weixin_channel\\.sh"));
  EXPECT_THAT(installed->output, HasSubstr("tessoran-weixin"));
  EXPECT_FALSE(fs::exists(staging_folder_of(installed->script_path)));
  EXPECT_TRUE(events.empty());
  // No load check runs for a remote host: the script's own calls only, the install first.
  const auto calls = remote_call_argvs(login);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(std::vector<std::string>(calls.front().begin(), calls.front().begin() + 2),
            (std::vector<std::string>{"plugins", "install"}));
  std::cout << "remote install output:\n" << installed->output << "\n";
}

TEST_F(RemoteWeixinInstall, AFailingScriptIsReportedWithItsOutputAndStillCleanedAway) {
  // The runtime refuses the install for a reason that is no conflict: the script gives up.
  write_remote_scenario(login, {{"rules",
                                 {{{"argv", {"plugins", "install", "..."}},
                                   {"stderr", "Error: registry unreachable\n"},
                                   {"exit", 1}}}}});
  auto failed = install_weixin_channel_plugin(resources(STUDIO_SOURCE_TREE), "macos", login);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(),
              MatchesRegex("remote channel plugin script '/tmp/tessoran-studio-install-weixin-"
                           "[0-9]+-[A-Za-z0-9]+/install_weixin_channel\\.sh' failed \\(exit code: "
                           "[1-9][0-9]*\\)\\. (.|\n)*registry unreachable(.|\n)*"));
  EXPECT_FALSE(fs::exists(staging_folder_in(failed.error())));

  // A script that prints nothing and exits 2: the short form of the text.
  testing::TempDir scripts;
  fs::create_directories(scripts.path() / "scripts/channel_plugins/linux");
  std::ofstream(scripts.path() / "scripts/channel_plugins/linux/install_weixin_channel.sh")
      << "exit 2\n";
  auto silent = install_weixin_channel_plugin(resources(scripts.path()), "linux", login);
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error(), MatchesRegex("remote channel plugin script '[^']+' failed \\(exit "
                                           "code: 2\\)"));
  EXPECT_FALSE(fs::exists(staging_folder_in(silent.error())));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace studio::runtime
