// The channel plugin load check (listings judged, and the listing run through the CLI double),
// the plugin script run on this machine against a recorder of its events, and the Weixin plugin
// install's target and skip rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/channel_plugin_resources.hpp"
#include "runtime/channel_plugin_check.hpp"
#include "runtime/channel_plugin_install.hpp"
#include "support/event_recorder.hpp"
#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using studio::testing::DoubleHome;
using studio::testing::RecordingEventSink;

// ---------------------------------------------------------------------------------------------
// Load check

struct ListingCase {
  const char* name;
  const char* plugin_id;
  const char* listing;
  const char* error;  // nullptr: success
};

// Each case gives an id, a listing and either nullptr for success or the exact refusal; a line
// beginning with the id, letter case aside, counts when "loaded" or "disabled" appears in it,
// refusals show the id with the letter case it was passed in, and a listing that names the plugin
// with no state word is reported as found but unconfirmed.
TEST(ChannelPluginCheck, ListingJudgedInTheOrderOfItsTests) {
  const ListingCase cases[] = {
      {"loaded", "tessoran-weixin", "Plugins\nId | Status\ntessoran-weixin | loaded | 1.0.0\n",
       nullptr},
      {"disabled counts as present", "tessoran-weixin", "tessoran-weixin  disabled\n", nullptr},
      {"'loaded' inside a longer word", "tessoran-weixin", "tessoran-weixin: unloaded\n", nullptr},
      {"letter case ignored, id shown as passed", " Tessoran-WEIXIN ",
       "TESSORAN-weixin  LOADED\r\n", nullptr},
      {"a longer id that begins with the id", "tessoran-weixin", "tessoran-weixin-extra loaded\n",
       nullptr},
      {"not named, though others failed", "Tessoran-Weixin",
       "matrix | error\nFailed to load plugin matrix\n",
       "Tessoran plugin 'Tessoran-Weixin' is not installed or has not been discovered yet."},
      {"empty listing", "tessoran-weixin", "",
       "Tessoran plugin 'tessoran-weixin' is not installed or has not been discovered yet."},
      {"a status column and an error anywhere beat 'loaded'", "tessoran-weixin",
       "Id | Status\ntessoran-weixin | loaded\nmatrix | error\n",
       "Tessoran plugin 'tessoran-weixin' failed to load:\ntessoran-weixin | loaded"},
      {"failure lines that do not name the plugin are kept in order", "tessoran-weixin",
       "[plugins] Failed to load plugin tessoran-weixin\nError: Cannot find module 'qrcode'\n"
       "Require stack:\n- /opt/x/index.js\nother | UNSUPPORTED CHANNEL\ntessoran-weixin | "
       "disabled\n",
       "Tessoran plugin 'tessoran-weixin' failed to load:\n[plugins] Failed to load plugin "
       "tessoran-weixin\nError: Cannot find module 'qrcode'\nRequire stack:\nother | UNSUPPORTED "
       "CHANNEL\ntessoran-weixin | disabled"},
      {"only a version", "tessoran-weixin", "tessoran-weixin 2.0.1\n",
       "Tessoran plugin 'tessoran-weixin' was found, but its load state could not be confirmed."},
  };
  for (const ListingCase& c : cases) {
    auto verdict = judge_plugin_listing(c.plugin_id, c.listing);
    // gtest streams error() only when the expectation fails, so a success's error is never read
    // while the case passes.
    if (c.error == nullptr) {
      EXPECT_TRUE(verdict.has_value()) << c.name << ": " << verdict.error();
    } else {
      // ASSERT ends the test here, so error() is never read from a success value.
      ASSERT_FALSE(verdict.has_value()) << c.name;
      EXPECT_EQ(verdict.error(), c.error) << c.name;
    }
  }
}

TEST(ChannelPluginCheck, RunsThePluginListingOrNothing) {
  DoubleHome home;
  // A blank id succeeds without invoking the CLI, which the empty call list confirms.
  EXPECT_TRUE(check_channel_plugin_loaded("  \t"));
  EXPECT_TRUE(home.calls().empty());

  // The scenario answers "plugins list" with a listing that names the plugin as loaded, a coloured
  // error on stderr, and exit code 1.
  home.write_scenario({{"rules",
                        {{{"argv", {"plugins", "list"}},
                          {"stdout", "tessoran-weixin | loaded\n"},
                          {"stderr", "\x1b[31mError: gateway closed\x1b[0m\n"},
                          {"exit", 1}}}}});
  // The failure text gives the exit code, then the cleaned stdout and stderr joined by a line
  // feed, with the colour escapes gone.
  auto failed = check_channel_plugin_loaded(kWeixinPluginId);
  ASSERT_FALSE(failed.has_value());
  // A failed listing is not read, even when it names the plugin as loaded.
  EXPECT_EQ(failed.error(),
            "tessoran plugins list failed (exit code: 1). tessoran-weixin | loaded\nError: gateway "
            "closed");
  ASSERT_EQ(home.call_argvs().size(), 1u);
  EXPECT_EQ(home.call_argvs()[0], (std::vector<std::string>{"plugins", "list"}));
}

// ---------------------------------------------------------------------------------------------
// Script run

struct Line {
  // The payload's stream: stdout, stderr, or system for the run's own start and end lines.
  std::string stream;
  std::string line;
  // Defaulted equality lets whole vectors of lines be compared in one EXPECT_EQ.
  friend bool operator==(const Line&, const Line&) = default;
};

// Writes a script into the double home and runs it on this machine, with the app's channel-plugin
// emitter feeding a recording sink.
class PluginScriptRun : public ::testing::Test {
 protected:
  // The sink is made before app_, so the app is built around this fixture's sink; the members are
  // declared in the same order.
  PluginScriptRun()
      : sink_(std::make_shared<RecordingEventSink>()), app_(AppParts{.events = sink_}) {}

  fs::path script(const std::string& body) {
    // The folder name holds a space, so the run is exercised with a path that needs quoting.
    fs::path path = fs::path(home_.home()) / "scripts dir" / "plugin.sh";
    fs::create_directories(path.parent_path());
    // Binary mode writes the body's bytes as given, with no line-ending translation.
    std::ofstream(path, std::ios::binary) << body;
    return path;
  }

  Result<std::string> run(const std::string& body, const std::string& target = "linux") {
    // path_ is set before the run so starting() and the expected error texts can name it.
    path_ = script(body);
    return run_local_channel_plugin_script(
        {"install_weixin_channel", target, channel_plugin_resources(app_).emit}, path_);
  }

  // The events as (stream, line), after checking that each is a channel-plugin:log payload for
  // the run's script and target.
  std::vector<Line> lines(const std::string& target = "linux") const {
    std::vector<Line> out;
    for (const auto& event : sink_->events()) {
      EXPECT_EQ(event.name, "channel-plugin:log");
      auto payload = nlohmann::json::parse(event.payload_json);
      EXPECT_EQ(payload["scriptId"], "install_weixin_channel");
      EXPECT_EQ(payload["targetOs"], target);
      out.push_back({payload["stream"], payload["line"]});
    }
    return out;
  }

  // The first event of every run: a system line naming the script id, the target and the script
  // path.
  Line starting() const {
    return {"system", "Starting install_weixin_channel on linux: " + path_.string()};
  }

  DoubleHome home_;
  std::shared_ptr<RecordingEventSink> sink_;
  App app_;
  fs::path path_;
};

TEST_F(PluginScriptRun, ASilentScriptHasOnlyTheRunsOwnLines) {
  auto ok = run("exit 0\n");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // A script that prints nothing gives an empty output string.
  EXPECT_EQ(*ok, "");
  EXPECT_EQ(lines(),
            (std::vector<Line>{
                starting(), {"system", "Finished install_weixin_channel on linux successfully."}}));
  // The payload's fields in their order.
  EXPECT_EQ(sink_->events().front().payload_json,
            nlohmann::ordered_json({{"scriptId", "install_weixin_channel"},
                                    {"targetOs", "linux"},
                                    {"stream", "system"},
                                    {"line", starting().line}})
                .dump());

  // A failing script with no output gets the short error, with nothing after the exit code.
  auto silent_failure = run("exit 1\n");
  ASSERT_FALSE(silent_failure.has_value());
  EXPECT_EQ(silent_failure.error(),
            "channel plugin script '" + path_.string() + "' failed (exit code: 1)");
}

TEST_F(PluginScriptRun, LinesOfBothStreamsCleanedInArrivalOrder) {
  // The pauses order the two pipes; within a stream the order is the script's.
  auto ok =
      run("printf '\\033[32m  green  \\033[0m\\r\\n'\n"
          "printf '10%%\\r50%%\\r100%%\\n'\n"
          "printf '   \\n\\033[0m\\n'\n"
          "sleep 0.2\n"
          "echo 'warning: slow mirror' >&2\n"
          "sleep 0.2\n"
          "printf 'done'\n");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // The result is the cleaned text of both streams in arrival order: escapes stripped, lines
  // trimmed, each CR ending a line and blank lines dropped.
  EXPECT_EQ(*ok, "green\n10%\n50%\n100%\nwarning: slow mirror\ndone");
  // Each event is one line ended by a line feed, cleaned, with lone CRs inside it turned into line
  // feeds, so the progress line is a single event, and the blank and escape-only lines give none.
  EXPECT_EQ(lines(), (std::vector<Line>{
                         starting(),
                         {"stdout", "green"},
                         {"stdout", "10%\n50%\n100%"},
                         {"stderr", "warning: slow mirror"},
                         {"stdout", "done"},
                         {"system", "Finished install_weixin_channel on linux successfully."}}));
}

TEST_F(PluginScriptRun, ABadByteIsReplacedAndReadingGoesOn) {
  auto failed =
      run("printf 'bad \\377 byte\\n' >&2\n"
          "sleep 0.2\n"
          "echo 'more on stderr' >&2\n"
          "sleep 0.2\n"
          "echo 'after'\n"
          "exit 3\n");
  ASSERT_FALSE(failed.has_value());
  // The replaced byte does not stop reading: later stderr and stdout still arrive, and the error
  // appends the cleaned output after the exit code.
  EXPECT_EQ(failed.error(), "channel plugin script '" + path_.string() +
                                "' failed (exit code: 3). bad \xEF\xBF\xBD byte\nmore on "
                                "stderr\nafter");
  const auto seen = lines();
  // Five events: the start line, two stderr lines, "after" on stdout, and the failure line.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1], (Line{"stderr", "bad \xEF\xBF\xBD byte"}));
  EXPECT_EQ(seen[2], (Line{"stderr", "more on stderr"}));
  EXPECT_EQ(seen[4], (Line{"system", "Failed install_weixin_channel on linux with exit code 3."}));
}

TEST_F(PluginScriptRun, DeathBySignalAndAChildThatCannotRun) {
  // The shell kills itself with SIGTERM, so "never" is not printed.
  auto killed = run("echo before\nkill -TERM $$\necho never\n");
  ASSERT_FALSE(killed.has_value());
  // Death by a signal is reported in the shell's way, 128 plus the signal number, so SIGTERM (15)
  // gives exit code 143.
  EXPECT_EQ(killed.error(),
            "channel plugin script '" + path_.string() + "' failed (exit code: 143). before");
  EXPECT_EQ(lines().back(),
            (Line{"system", "Failed install_weixin_channel on linux with exit code 143."}));

  // The Windows form of the run needs PowerShell, which this machine does not have.
  sink_ = std::make_shared<RecordingEventSink>();
  app_ = App(AppParts{.events = sink_});
  // PATH is cut down to the double's bin folder, so the interpreter for the windows target cannot
  // be found.
  home_.env().set("PATH", home_.bin_dir());
  auto not_run = run("echo x\n", "windows");
  ASSERT_FALSE(not_run.has_value());
  // Only the prefix is fixed; what follows is the launch failure's own text.
  EXPECT_TRUE(
      not_run.error().starts_with("failed to run channel plugin script '" + path_.string() + "': "))
      << not_run.error();
  // When the child cannot start, only the starting line is emitted, with no finished or failed
  // line.
  ASSERT_EQ(sink_->events().size(), 1u);
  EXPECT_EQ(lines("windows")[0].line,
            "Starting install_weixin_channel on windows: " + path_.string());
}

// ---------------------------------------------------------------------------------------------
// Weixin plugin install: the target word, the skip and the script looked up

class WeixinInstallRules : public ::testing::Test {
 protected:
  // Writes one script per system, .ps1 for windows and .sh for linux, each printing "ran" and its
  // system, so the output shows which script ran.
  WeixinInstallRules() {
    for (const char* system : {"linux", "windows"}) {
      const fs::path dir = resources() / "scripts" / "channel_plugins" / system;
      fs::create_directories(dir);
      const std::string name = std::string("install_weixin_channel.") +
                               (system == std::string("windows") ? "ps1" : "sh");
      std::ofstream(dir / name) << "echo ran " << system << "\n";
    }
  }

  fs::path resources() const { return fs::path(home_.home()) / "resources"; }

  // The listing either names the plugin as loaded or names only another plugin, which the load
  // check takes as not installed.
  void plugin_loaded(bool loaded) {
    home_.write_scenario(
        {{"rules",
          {{{"argv", {"plugins", "list"}},
            {"stdout", loaded ? "tessoran-weixin | loaded\n" : "matrix | loaded\n"}}}}});
  }

  Result<WeixinPluginInstall> install(
      std::optional<std::string_view> target,
      const std::optional<records::RemoteTessoranConnectionRequest>& remote = std::nullopt) {
    // The resources carry a default-constructed emitter, so these runs send out no events.
    return install_weixin_channel_plugin({resources(), {}}, target, remote);
  }

  DoubleHome home_;
};

TEST_F(WeixinInstallRules, TargetWordsAndTheSkipHere) {
  struct Case {
    std::optional<std::string_view> target;
    bool loaded;
    std::string target_os;
    std::string script_path;  // relative to the resources, or "already-installed"
    std::string output;
  };
  // The already-installed output, expected whenever the plugin is found already loaded.
  const std::string skipped = std::string(kWeixinAlreadyInstalledOutput);
  const std::vector<Case> cases = {
      // No target: this machine's own word.
      {std::nullopt, true, "linux", "already-installed", skipped},
      {std::nullopt, false, "linux", "scripts/channel_plugins/linux/install_weixin_channel.sh",
       "ran linux"},
      // The check runs whatever the target.
      {"Darwin", true, "macos", "already-installed", skipped},
      {"ubuntu-22.04", false, "linux", "scripts/channel_plugins/linux/install_weixin_channel.sh",
       "ran linux"},
  };
  // No target means this machine's word, "linux" here; "Darwin" maps to macos and "ubuntu-22.04"
  // to linux, and a loaded plugin skips the script and reports "already-installed" as its path.
  for (const Case& c : cases) {
    plugin_loaded(c.loaded);
    auto done = install(c.target);
    ASSERT_TRUE(done.has_value()) << c.target.value_or("(none)") << ": " << done.error();
    EXPECT_EQ(done->target_os, c.target_os);
    // A skipped install gives the marker in place of a path; otherwise the path is the script's
    // full path under the resources.
    EXPECT_EQ(done->script_path, c.script_path == "already-installed"
                                     ? c.script_path
                                     : (resources() / c.script_path).string());
    EXPECT_EQ(done->output, c.output);
  }
  // "macOS 14" maps to macos, for which no script was written, so the lookup fails once the load
  // check finds no plugin.
  plugin_loaded(false);
  auto missing = install("macOS 14");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing channel plugin install script for target 'macos'");
}

TEST_F(WeixinInstallRules, ARemoteWindowsTargetIsRefusedBeforeAnythingRuns) {
  // A host that is never contacted: the refusal comes first.
  records::RemoteTessoranConnectionRequest nowhere;
  nowhere.host = "192.0.2.1";
  nowhere.username = "nobody";
  // The exact word and a word such as "Win64" both map to windows and are refused.
  for (std::string_view target : {"windows", "Win64"}) {
    auto refused = install(target, nowhere);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "remote windows channel plugin install is not supported in this flow");
  }
  // Nor was this machine's plugin listing asked for.
  EXPECT_TRUE(home_.calls().empty());
}

}  // namespace
}  // namespace studio::runtime
