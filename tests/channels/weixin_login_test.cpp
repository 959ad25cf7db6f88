// The Weixin login end to end on this machine with the runtime CLI double (its timed steps): the
// output reader fed in pieces, the start and status commands' checks, a link on standard output
// or only in the runtime log, the plugin installed first, failures, a newer login and the time
// limit.

#include "channels/weixin_login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/program_location.hpp"
#include "support/event_recorder.hpp"
#include "support/tessoran_double.hpp"

namespace studio::channels {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::testing::DoubleHome;
using studio::testing::RecordingEventSink;

TEST(WeixinOutputReader, TextsFromPieces) {
  WeixinOutputReader reader;
  // CR LF ends one line; a redraw with carriage returns sends every drawing.
  EXPECT_EQ(reader.feed("\x1b[32mstarting\x1b[0m\r"), std::vector<std::string>{"starting"});
  EXPECT_EQ(reader.feed("\nwait 1\rwait 2\r"), (std::vector<std::string>{"wait 1", "wait 2"}));
  // A link is sent as soon as it is seen, and again when it has grown; then its line.
  EXPECT_EQ(reader.feed("Scan https://liteapp.weixin.qq.com/q/AbC"),
            std::vector<std::string>{"https://liteapp.weixin.qq.com/q/AbC"});
  EXPECT_EQ(reader.feed("dEf123"),
            std::vector<std::string>{"https://liteapp.weixin.qq.com/q/AbCdEf123"});
  EXPECT_EQ(reader.feed(".\r\n"),
            std::vector<std::string>{"Scan https://liteapp.weixin.qq.com/q/AbCdEf123."});
  // An unended piece over 65,536 bytes is dropped whole.
  EXPECT_TRUE(reader.feed(std::string(70000, 'x')).empty());
  EXPECT_EQ(reader.feed("tail\n"), std::vector<std::string>{"tail"});
  EXPECT_TRUE(reader.feed("   \n\x1b[0m\n").empty());
  EXPECT_TRUE(reader.feed("last words").empty());
  EXPECT_EQ(reader.finish(), std::vector<std::string>{"last words"});
  EXPECT_TRUE(reader.finish().empty());
}

const std::vector<std::string> kLoginArgv = {"channels", "login", "--channel", "tessoran-weixin",
                                             "--verbose"};

class WeixinLogin : public ::testing::Test {
 protected:
  WeixinLogin()
      : sink_(std::make_shared<RecordingEventSink>()),
        app_(AppParts{.events = sink_, .resource_dir = []() -> Result<fs::path> {
                        return fs::path(STUDIO_SOURCE_TREE);
                      }}) {
    home_.env().set("LOCALAPPDATA", home_.home() + "/local");
    WeixinLoginSessionStore::instance().reset_for_testing();
  }
  ~WeixinLogin() override {
    // Logins still running end with the test, before the double's home puts the environment
    // back under their workers.
    WeixinLoginSessionStore::instance().end_all_for_testing();
  }

  // The double's rules: the login's steps, and the plugin listed as loaded unless told otherwise.
  void scenario(json login_rule, bool plugin_loaded = true, json more_rules = json::array()) {
    json rules = json::array();
    login_rule["argv"] = kLoginArgv;
    rules.push_back(login_rule);
    if (plugin_loaded) {
      rules.push_back({{"argv", {"plugins", "list"}}, {"stdout", "tessoran-weixin | loaded\n"}});
    }
    for (auto& rule : more_rules) {
      rules.push_back(rule);
    }
    home_.write_scenario({{"rules", rules}});
  }

  Result<records::StartWeixinInlineLoginResponse> start(
      const std::string& provider = "tessoran-weixin", const std::string& scope = "demo") {
    return start_weixin_inline_login(app_, {provider, scope, std::nullopt});
  }

  Result<records::WeixinInlineLoginStatusResponse> status(const std::string& id,
                                                          const std::string& scope = "demo") {
    return read_weixin_login_status({id, scope});
  }

  // Polls until the session has its final outcome; every answer is kept.
  records::WeixinInlineLoginStatusResponse wait_finished(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = status(id);
      if (!answer) {
        throw std::runtime_error(answer.error());
      }
      polls_.push_back(*answer);
      // A success line finishes the session at once; the worker's own finish (success or error,
      // by the exit code) follows when the process has ended.
      if (answer->finished &&
          (answer->status != "success" || answer->message == "Weixin login finished.")) {
        return *answer;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the login did not finish within 60 s");
  }

  std::vector<std::string> logs(const records::WeixinInlineLoginStatusResponse& answer) {
    std::vector<std::string> lines;
    std::stringstream in(answer.logs);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  bool login_ran() const {
    for (const auto& argv : home_.call_argvs()) {
      if (argv == kLoginArgv) {
        return true;
      }
    }
    return false;
  }

  DoubleHome home_;
  std::shared_ptr<RecordingEventSink> sink_;
  App app_;
  std::vector<records::WeixinInlineLoginStatusResponse> polls_;
};

TEST_F(WeixinLogin, StartAndStatusChecks) {
  EXPECT_EQ(start("Tessoran-Weixin").error(), "inline login is only supported for tessoran-weixin");
  EXPECT_EQ(start("", "").error(), "inline login is only supported for tessoran-weixin");
  EXPECT_EQ(start(" tessoran-weixin ", "  ").error(), "instanceScope is required");
  EXPECT_EQ(status("", "").error(), "sessionId is required");
  EXPECT_EQ(status("x", " ").error(), "instanceScope is required");
  EXPECT_EQ(status("weixin-inline-1-2").error(), "Weixin login session not found");

  // Another instance's poll is refused after the log was read for the session; a session whose
  // lock is broken cannot be read.
  WeixinLoginState state;
  state.instance_scope = "demo";
  auto stored = std::make_shared<WeixinLoginSession>(std::move(state));
  ASSERT_TRUE(WeixinLoginSessionStore::instance().insert("weixin-inline-1-1", stored));
  fs::create_directories(home_.home() + "/local/Temp/tessoran");
  std::ofstream(home_.home() + "/local/Temp/tessoran/tessoran-1.log") << "tessoran-weixin: seen\n";
  EXPECT_EQ(status("weixin-inline-1-1", "other").error(),
            "Weixin login session belongs to a different instance");
  EXPECT_EQ(status(" weixin-inline-1-1 ").value().logs, "tessoran-weixin: seen");
  EXPECT_THROW((void)stored->with([](WeixinLoginState&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(status("weixin-inline-1-1").error(), "failed to read Weixin login session");
  WeixinLoginSessionStore::instance().reset_for_testing();

  // Without a runtime CLI here: the locator's text, and the stored session ends with it.
  home_.env().set("PATH", "/nonexistent");
  runtime::reset_located_binary_caches_for_testing();
  auto no_cli = start();
  ASSERT_FALSE(no_cli.has_value());
  EXPECT_TRUE(no_cli.error().starts_with("failed to locate local tessoran binary"))
      << no_cli.error();
  auto ended =
      WeixinLoginSessionStore::instance()
          .with_sessions_for_testing([](auto& sessions) { return sessions.begin()->second; })
          .value()
          ->with([](WeixinLoginState& s) { return s; })
          .value();
  EXPECT_TRUE(ended.finished);
  EXPECT_EQ(ended.message, no_cli.error());
}

TEST_F(WeixinLogin, PluginInstalledFirstThenALinkOnStandardOutput) {
  // The shipped scenario: progress redraws, the link, 登录成功 2.5 s later, exit 0.
  json shipped =
      json::parse(std::ifstream(fs::path(STUDIO_TEST_FIXTURES) / "weixin-login" / "scenario.json"));
  scenario(shipped["rules"][0], /*plugin_loaded=*/false);
  auto started = start(" tessoran-weixin ");
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(started->provider_id, "tessoran-weixin");
  EXPECT_EQ(started->message, "Started Weixin login session. Waiting for QR output...");
  EXPECT_TRUE(started->session_id.starts_with("weixin-inline-"));

  auto done = wait_finished(" " + started->session_id + " ");
  EXPECT_EQ(done.session_id, started->session_id);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(done.success);
  EXPECT_EQ(done.message, "Weixin login finished.");
  EXPECT_EQ(done.login_url, "https://liteapp.weixin.qq.com/q/AbCdEf123456");
  EXPECT_EQ(logs(done), (std::vector<std::string>{
                            "Preparing Weixin plugin dependencies in background...",
                            "[tessoran-weixin] Starting Weixin login...", "Waiting for QR code...",
                            "https://liteapp.weixin.qq.com/q/AbCdEf123456",
                            "Scan: https://liteapp.weixin.qq.com/q/AbCdEf123456.",
                            "\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F"}));
  // Some poll saw the link while the login was still waiting for the scan.
  EXPECT_TRUE(std::any_of(polls_.begin(), polls_.end(), [](const auto& poll) {
    return poll.status == "waiting" && poll.login_url && !poll.finished;
  }));
  // The install's lines went out while the login was being prepared.
  const auto events = sink_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(json::parse(events.back().payload_json)["line"],
            "Finished install_weixin_channel on linux successfully.");

  // The login child: no terminal, TERM and NO_COLOR set.
  for (const auto& call : home_.calls()) {
    if (call["argv"] == json(kLoginArgv)) {
      EXPECT_EQ(call["stdinTty"], false);
      EXPECT_EQ(call["env"]["TERM"], "xterm");
      EXPECT_EQ(call["env"]["NO_COLOR"], "1");
    }
  }
}

TEST_F(WeixinLogin, ALinkOnlyInTheRuntimeLogAndACharacterSplitBetweenWrites) {
  // An older line of the log is not this login's.
  fs::create_directories(home_.home() + "/local/Temp/tessoran");
  std::ofstream(home_.home() + "/local/Temp/tessoran/tessoran-today.log")
      << "[tessoran-weixin] qr https://liteapp.weixin.qq.com/q/OLD\n";
  scenario({{"exit", 0},
            {"steps",
             {{{"text", "waiting\n"}},
              {{"sleepMs", 300},
               {"logLine", "[tessoran-weixin] qr: https://liteapp.weixin.qq.com/q/XYZ"},
               {"logFile", "tessoran-today.log"}},
              {{"sleepMs", 3000}, {"hex", "e799bbe5bd95e6"}},
              {{"sleepMs", 300}, {"hex", "8890e58a9f0a"}}}}});
  auto started = start();
  ASSERT_TRUE(started.has_value()) << started.error();
  auto done = wait_finished(started->session_id);
  EXPECT_EQ(done.login_url, "https://liteapp.weixin.qq.com/q/XYZ");
  EXPECT_EQ(done.message, "Weixin login finished.");
  EXPECT_EQ(logs(done), (std::vector<std::string>{
                            "waiting", "[tessoran-weixin] qr: https://liteapp.weixin.qq.com/q/XYZ",
                            "\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F"}));
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(WeixinLogin, FailuresEndTheSessionAsError) {
  struct Case {
    const char* name;
    json login_rule;
    bool plugin_loaded;
    json more_rules;
    std::string message;
    bool login_ran;
  };
  const std::vector<Case> cases = {
      {"a success line, then exit 1",
       {{"exit", 1}, {"steps", {{{"text", "Login successful\n"}}}}},
       true,
       json::array(),
       "login process exited with code 1",
       true},
      {"a failing plugin install",
       {{"exit", 0}},
       false,
       {{{"argv", {"plugins", "install", "*"}}, {"stderr", "npm ERR! 404\n"}, {"exit", 1}}},
       "",
       false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(home_.double_dir() + "/calls.jsonl");
    scenario(c.login_rule, c.plugin_loaded, c.more_rules);
    auto started = start();
    ASSERT_TRUE(started.has_value()) << started.error();
    auto done = wait_finished(started->session_id);
    // A success line finishes the session before the process has ended; its exit decides.
    for (int i = 0; i < 100 && done.status != "error"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      done = status(started->session_id).value();
    }
    EXPECT_EQ(done.status, "error") << c.name;
    EXPECT_FALSE(done.success) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(done.message, c.message) << c.name;
    } else {
      EXPECT_TRUE(done.message.starts_with("channel plugin script '")) << done.message;
    }
    EXPECT_EQ(login_ran(), c.login_ran) << c.name;
  }
}

TEST_F(WeixinLogin, ANewerLoginOfTheInstanceEndsTheEarlierOne) {
  scenario({{"exit", 0}, {"steps", {{{"text", "waiting for scan\n"}}, {{"sleepMs", 30000}}}}});
  auto first = start();
  ASSERT_TRUE(first.has_value());
  // Another instance's login is left alone.
  auto elsewhere = start("tessoran-weixin", "other");
  ASSERT_TRUE(elsewhere.has_value());
  while (!status(first->session_id).value().logs.starts_with("waiting")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto began = std::chrono::steady_clock::now();
  auto second = start();
  ASSERT_TRUE(second.has_value());
  auto ended = wait_finished(first->session_id);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(ended.status, "error");
  EXPECT_EQ(ended.message, "Weixin login was replaced by a newer login.");
  EXPECT_FALSE(status(elsewhere->session_id, "other").value().finished);
  // The instance check comes after the log reading, which a foreign poll still does.
  EXPECT_EQ(status(second->session_id, "other").error(),
            "Weixin login session belongs to a different instance");
}

TEST_F(WeixinLogin, TheTimeLimitEndsALoginThatNeverFinishes) {
  scenario({{"exit", 0}, {"steps", {{{"text", "waiting for scan\n"}}, {{"sleepMs", 30000}}}}});
  WeixinLoginState state;
  state.instance_scope = "demo";
  auto session = std::make_shared<WeixinLoginSession>(std::move(state));
  weixin_login_worker(session, std::nullopt, app_,
                      {std::chrono::seconds(1), std::chrono::milliseconds(200)});
  auto ended = session->with([](WeixinLoginState& s) { return s; }).value();
  EXPECT_EQ(ended.status, "error");
  EXPECT_EQ(ended.message, "Weixin login timed out after 1 seconds.");
  EXPECT_EQ(ended.logs.back(), "waiting for scan");
}

}  // namespace
}  // namespace studio::channels
