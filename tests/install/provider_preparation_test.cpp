// Provider preparation on this machine with the runtime CLI double: the request checks (before
// anything runs, on both targets), the general plugin path with its conflict rule, and the Weixin
// path through the real install script.

#include "install/provider_preparation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/event_recorder.hpp"
#include "support/tessoran_double.hpp"

namespace studio::install {
namespace {

namespace fs = std::filesystem;
using records::PrepareTessoranProviderRequest;
using records::RemoteTessoranConnectionRequest;
using studio::testing::DoubleHome;
using studio::testing::RecordingEventSink;

using Argv = std::vector<std::string>;

// A host that is never contacted: every remote case below must be decided before connecting.
RemoteTessoranConnectionRequest nowhere() {
  // Only host and username are set; every other member keeps its default.
  RemoteTessoranConnectionRequest remote;
  remote.host = "192.0.2.1";
  remote.username = "nobody";
  return remote;
}

// Members initialize in declaration order, so home_ exists before app_ is built. The app's events
// go to sink_, and its resource folder is the source tree, where the real Weixin script lives.
class ProviderPreparation : public ::testing::Test {
 protected:
  ProviderPreparation()
      : sink_(std::make_shared<RecordingEventSink>()),
        app_(AppParts{.events = sink_, .resource_dir = []() -> Result<fs::path> {
                        return fs::path(STUDIO_SOURCE_TREE);
                      }}) {}

  Result<records::PrepareTessoranProviderResponse> prepare(
      std::string provider, std::optional<std::string> plugin,
      std::optional<std::string> spec = std::nullopt,
      std::optional<RemoteTessoranConnectionRequest> remote = std::nullopt) {
    return prepare_provider(app_,
                            PrepareTessoranProviderRequest{std::move(provider), std::move(plugin),
                                                           std::move(spec), remote});
  }

  DoubleHome home_;
  std::shared_ptr<RecordingEventSink> sink_;
  App app_;
};

// The provider id is trimmed, so " matrix " is accepted. A whitespace-only plugin id counts as no
// plugin, locally and remotely. The plugin id and spec are checked before any connection, so the
// remote cases end without contacting nowhere(). A leading space does not hide the '-' in the
// spec.
TEST_F(ProviderPreparation, RequestChecksComeBeforeAnythingRuns) {
  struct Case {
    std::string provider;
    std::optional<std::string> plugin;
    std::optional<std::string> spec;
    bool remote;
    std::string error;  // empty: the no-plugin answer
  };
  const std::vector<Case> cases = {
      {" \t", std::nullopt, std::nullopt, false, "providerId is required"},
      {"open ai", std::nullopt, std::nullopt, false, "providerId contains unsupported characters"},
      {" matrix ", std::nullopt, std::nullopt, false, ""},
      {"matrix", "   ", std::nullopt, true, ""},
      {"matrix", "a/b", std::nullopt, false, "pluginId contains unsupported characters"},
      {"matrix", "a/b", std::nullopt, true, "pluginId contains unsupported characters"},
      {"matrix", "-h", std::nullopt, false, "pluginId must not begin with '-'"},
      {"matrix", "matrix", " --registry=http://127.0.0.1:1/ ", true,
       "pluginInstallSpec must not begin with '-'"},
  };
  for (const Case& c : cases) {
    // The remote field is set only for rows marked remote.
    auto answer =
        prepare(c.provider, c.plugin, c.spec, c.remote ? std::optional(nowhere()) : std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.provider << ": " << answer.error();
      EXPECT_EQ(answer->provider_id, "matrix");
      EXPECT_FALSE(answer->plugin_enabled);
      EXPECT_EQ(answer->message, "No additional provider dependencies required.");
    } else {
      ASSERT_FALSE(answer.has_value()) << c.provider;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // Across all rows, the double records no call at all.
  EXPECT_TRUE(home_.calls().empty());
}

TEST_F(ProviderPreparation, PluginInstalledEnabledAndGatewayRestartedThenUpdatedOnARerun) {
  // The plugin id is trimmed before use. The install and enable come first, followed by the
  // gateway path's doctor, install and restart.
  auto first = prepare("matrix", " matrix ", "@scope/matrix@1.2");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->provider_id, "matrix");
  EXPECT_TRUE(first->plugin_enabled);
  EXPECT_EQ(first->message, "Provider dependencies are ready.");
  auto calls = home_.call_argvs();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<Argv>(calls.begin(), calls.begin() + 5),
            (std::vector<Argv>{{"plugins", "install", "@scope/matrix@1.2"},
                               {"plugins", "enable", "matrix"},
                               {"doctor", "--repair", "--non-interactive", "--yes"},
                               {"gateway", "install"},
                               {"gateway", "restart"}}));

  // The double now has the plugin: its "Plugin already exists" turns the install into an update.
  auto second = prepare("matrix", "matrix", "@scope/matrix@1.2");
  ASSERT_TRUE(second.has_value()) << second.error();
  calls = home_.call_argvs();
  // The search for the rerun's install starts after the first run's five calls.
  auto rerun =
      std::find(calls.begin() + 5, calls.end(), Argv{"plugins", "install", "@scope/matrix@1.2"});
  // Guards the three-element slice taken next.
  ASSERT_LE(rerun + 3, calls.end());
  EXPECT_EQ(std::vector<Argv>(rerun, rerun + 3),
            (std::vector<Argv>{{"plugins", "install", "@scope/matrix@1.2"},
                               {"plugins", "update", "matrix"},
                               {"plugins", "enable", "matrix"}}));
}

// The conflict phrase is matched regardless of case, so "IS ALREADY PRESENT" and "Already
// Installed" both go on to the update and enable. Any other install error stops with a message
// built from the command, its exit code and its stderr. An update exiting with 2 still lets the
// enable run.
TEST_F(ProviderPreparation, OnlyAConflictPhraseLetsAFailedInstallGoOn) {
  struct Case {
    std::string install_error;
    bool enabled;
  };
  for (const Case& c : {Case{"Error: network unreachable", false},
                        Case{"Error: plugin matrix IS ALREADY PRESENT", true},
                        Case{"npm error: Already Installed", true}}) {
    home_.write_scenario({{"rules",
                           {{{"argv", {"plugins", "install", "matrix"}},
                             {"stderr", c.install_error + "\n"},
                             {"exit", 1}},
                            // A failed update does not stop the enable.
                            {{"argv", {"plugins", "update", "matrix"}}, {"exit", 2}}}}});
    // Clearing the call log makes each case's calls start at index 0. That is why calls[1] is the
    // update right after the failed install.
    std::filesystem::remove(home_.double_dir() + "/calls.jsonl");
    auto answer = prepare("matrix", "matrix");
    const auto calls = home_.call_argvs();
    const bool enable_called =
        std::find(calls.begin(), calls.end(), Argv{"plugins", "enable", "matrix"}) != calls.end();
    EXPECT_EQ(enable_called, c.enabled) << c.install_error;
    if (c.enabled) {
      EXPECT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(calls[1], (Argv{"plugins", "update", "matrix"}));
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(),
                "tessoran plugins install matrix failed (exit code: 1). " + c.install_error);
      // On a non-conflict failure, only the install was run.
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

// The script's first and last log lines arrive as events. The final call is a plugins listing,
// which checks the plugin loaded.
TEST_F(ProviderPreparation, WeixinThroughItsScriptThenTheLoadCheck) {
  auto ready = prepare("weixin", "TESSORAN-WEIXIN");
  ASSERT_TRUE(ready.has_value()) << ready.error();
  EXPECT_EQ(ready->message, "Provider dependencies are ready.");
  const auto events = sink_->events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(
      nlohmann::json::parse(events.front().payload_json)["line"].get<std::string>().starts_with(
          "Starting install_weixin_channel on linux: "));
  EXPECT_EQ(nlohmann::json::parse(events.back().payload_json)["line"],
            "Finished install_weixin_channel on linux successfully.");
  // No enable or restart of its own: the script did both.
  const auto calls = home_.call_argvs();
  EXPECT_EQ(calls.back(), (Argv{"plugins", "list"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Argv{"plugins", "enable", "tessoran-weixin"}),
            1);

  // The listing after the install still decides: a runtime that reports an error fails it.
  std::filesystem::remove(home_.double_dir() + "/state.json");
  // Removing state.json forgets the installed plugin, so the script installs again. The times 1
  // rules are used in order: the first listing is empty, the second shows the plugin loaded, and
  // every later one also shows matrix in error.
  home_.write_scenario(
      {{"rules",
        {{{"argv", {"plugins", "list"}}, {"times", 1}, {"stdout", "nothing here\n"}},
         {{"argv", {"plugins", "list"}}, {"times", 1}, {"stdout", "tessoran-weixin | loaded\n"}},
         {{"argv", {"plugins", "list"}},
          {"stdout", "Id | Status\ntessoran-weixin | loaded\nmatrix | error\n"}}}}});
  auto failed = prepare("weixin", "tessoran-weixin");
  ASSERT_FALSE(failed.has_value());
  // The error quotes only the plugin's own row, not the matrix row.
  EXPECT_EQ(failed.error(),
            "Tessoran plugin 'tessoran-weixin' failed to load:\ntessoran-weixin | loaded");
}

}  // namespace
}  // namespace studio::install
