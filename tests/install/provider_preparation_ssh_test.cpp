// Provider preparation on a remote host: the test OpenSSH server's "cli" user with its CLI double.
// The general path's three commands over one session, then the gateway restarted; the Weixin
// plugin through the "linux" install script.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/provider_preparation.hpp"
#include "support/remote_double.hpp"

namespace studio::install {
namespace {

using Argv = std::vector<std::string>;

// SetUp and TearDown both clear the cli user's state, unless the base fixture skipped. Each test
// thus starts with no config, no installed plugins and an empty call log.
class RemoteProviderPreparation : public testing::RemoteDoubleTest {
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

  // Builds the request with this fixture's login, so every call here targets the remote host.
  Result<records::PrepareTessoranProviderResponse> prepare(std::string provider, std::string plugin,
                                                           std::optional<std::string> spec) {
    return prepare_provider(
        app, records::PrepareTessoranProviderRequest{std::move(provider), std::move(plugin),
                                                     std::move(spec), login});
  }

  records::RemoteTessoranConnectionRequest login;
  // The resource folder is the source tree, so the real install scripts are the ones sent to the
  // host.
  App app{AppParts{.resource_dir = []() -> Result<std::filesystem::path> {
    return std::filesystem::path(STUDIO_SOURCE_TREE);
  }}};
};

TEST_F(RemoteProviderPreparation, InstallSpecArrivesIntactThenAConflictUpdatesBeforeTheEnable) {
  // The spec contains a quote, `$HOME`, a backtick and a semicolon. The double recording it
  // verbatim shows it crossed the remote shell unexpanded.
  const std::string spec = "@scope/it's-matrix@1.2 $HOME;`id`";
  auto first = prepare("matrix", "matrix", spec);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->plugin_enabled);
  EXPECT_EQ(first->message, "Provider dependencies are ready.");
  auto calls = remote_call_argvs(login);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<Argv>(calls.begin(), calls.begin() + 2),
            (std::vector<Argv>{{"plugins", "install", spec}, {"plugins", "enable", "matrix"}}));
  // The gateway script ran after them on its own session.
  EXPECT_NE(std::find_if(calls.begin() + 2, calls.end(),
                         [](const Argv& argv) { return argv.size() > 1 && argv[0] == "gateway"; }),
            calls.end());

  // The double has the plugin now: "already exists" turns the install into an update.
  const std::size_t before = calls.size();
  // The second run appends three calls after `before`. The install fails as a conflict, so update
  // runs before enable.
  ASSERT_TRUE(prepare("matrix", "matrix", spec));
  calls = remote_call_argvs(login);
  ASSERT_GE(calls.size(), before + 3);
  EXPECT_EQ(std::vector<Argv>(calls.begin() + before, calls.begin() + before + 3),
            (std::vector<Argv>{{"plugins", "install", spec},
                               {"plugins", "update", "matrix"},
                               {"plugins", "enable", "matrix"}}));
}

// A rule makes only the enable fail. The error quotes the enable's stderr without its trailing
// newline. Enable is the last recorded call, so the gateway script did not run after it.
TEST_F(RemoteProviderPreparation, AFailedEnableIsReportedWithItsStandardError) {
  write_remote_scenario(login, {{"rules",
                                 {{{"argv", {"plugins", "enable", "matrix"}},
                                   {"stderr", "plugin matrix is broken\n"},
                                   {"exit", 1}}}}});
  auto failed = prepare("matrix", "matrix", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to enable remote Tessoran plugin 'matrix': plugin matrix is broken");
  const auto calls = remote_call_argvs(login);
  EXPECT_EQ(calls.back(), (Argv{"plugins", "enable", "matrix"}));
}

// The plugin id is given in upper case, but the enable is recorded in lower case. Only the first
// two words of the first call are checked, and exactly one enable must appear.
TEST_F(RemoteProviderPreparation, WeixinGoesThroughTheLinuxScript) {
  auto ready = prepare("weixin", "TESSORAN-WEIXIN", std::nullopt);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->message, "Provider dependencies are ready.");
  const auto calls = remote_call_argvs(login);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(Argv(calls.front().begin(), calls.front().begin() + 2), (Argv{"plugins", "install"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Argv{"plugins", "enable", "tessoran-weixin"}),
            1);
}

}  // namespace
}  // namespace studio::install
