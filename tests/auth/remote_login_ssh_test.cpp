// Remote logins over SSH against the test server's "cli" user and the CLI double's dialogues:
// the login sessions, the callback port release on the host, the loopback listener on this
// machine and the plain one-shot login.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "auth/callback_request.hpp"
#include "auth/one_shot_login.hpp"
#include "auth/remote_login.hpp"
#include "common/text.hpp"
#include "host/network.hpp"
#include "login_polling.hpp"
#include "loopback_port.hpp"
#include "remote_double.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRedirect = "http://localhost:1455/cb?code=x&state=S";

class RemoteLoginTest : public RemoteDoubleTest {
 protected:
  void SetUp() override {
    RemoteDoubleTest::SetUp();
    reset_login_stores_for_testing();
  }
  void TearDown() override {
    reset_login_stores_for_testing();
    RemoteDoubleTest::TearDown();
  }

  // A login of this instance; port 0: no callback listener and no port release.
  records::RunModelAuthLoginRequest request(const std::string& mode = "provider",
                                            std::uint16_t tunnel_port = 0) {
    records::RunModelAuthLoginRequest r;
    r.provider_id = "openai";
    r.login_mode = mode;
    r.remote_tunnel_port = tunnel_port;
    r.remote = login();
    return r;
  }

  std::vector<nlohmann::json> remote_lines(const std::string& name) {
    std::vector<nlohmann::json> lines;
    std::string text = remote_double_file(name);
    for (std::string_view line : collect_text_lines(text)) {
      lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
  }

  // The pids listening on the port on the host, as lsof tells them.
  std::vector<std::string> listeners_on(std::uint16_t port) {
    std::vector<std::string> pids;
    std::string text =
        run_remote(login(), fmt::format("lsof -tiTCP:{} -sTCP:LISTEN || true", port));
    for (std::string_view line : collect_trimmed_lines(text)) {
      pids.emplace_back(line);
    }
    return pids;
  }

  std::vector<std::string> wait_for_listeners(std::uint16_t port, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    for (;;) {
      auto pids = listeners_on(port);
      if (pids.size() == count || std::chrono::steady_clock::now() > deadline) {
        return pids;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
};

TEST_F(RemoteLoginTest, BrowserLoginAppliesLinesAndTakesThePastedRedirect) {
  remote_dialogue("url-paste-nl");
  std::string id = start_login(request());
  auto waiting = poll_login_until(id, [](const auto& s) { return s.awaiting_input; });
  EXPECT_EQ(waiting.status, "waiting_input");
  EXPECT_EQ(waiting.input_prompt, "Paste the redirect URL here:");
  EXPECT_EQ(
      waiting.login_url,
      "https://auth.provider.test/oauth/authorize?client_id=c&state=S&redirect_uri=http%3A%2F%"
      "2Flocalhost%3A1455%2Fauth%2Fcallback");
  ASSERT_TRUE(submit_login_session_input({id, kRedirect}));
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_EQ(done.message, "Model auth login command completed.");
  EXPECT_TRUE(logged(done, "OAuth login completed"));
  EXPECT_TRUE(logged(done, kRedirect));  // the terminal echoes what was typed
  EXPECT_EQ(remote_lines("inputs.jsonl").at(0).at("line"), kRedirect);
  auto call = remote_lines("calls.jsonl").back();
  EXPECT_EQ(call.at("argv"), nlohmann::json({"models", "auth", "login", "--provider", "openai"}));
  EXPECT_TRUE(call.at("stdinTty").get<bool>());
  EXPECT_EQ(call.at("env").at("TERM"), "dumb");
  EXPECT_EQ(call.at("env").at("NO_COLOR"), "1");
}

TEST_F(RemoteLoginTest, OutcomesOfTheRemoteCommand) {
  struct Case {
    std::string dialogue;
    std::string status;
    std::string message;
    std::vector<std::string> logged;
    std::optional<std::string> login_url;
  };
  const std::vector<Case> cases{
      {"split-writes",
       "success",
       "Model auth login command completed.",
       {"Open https://auth.provider.test/oauth/authorize?state=S", "Waiting for the browser"},
       "https://auth.provider.test/oauth/authorize?state=S"},
      {"exit1-after-success",
       "error",
       "remote auth login failed (exit code: 1)",
       {"OAuth login completed"},
       std::nullopt},
      {"spawn-echo",
       "success",
       "Model auth login command completed.",
       {"Spawn ssh is not an echo"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialogue);
    remote_dialogue(c.dialogue);
    auto done = wait_for_login_worker(start_login(request()));
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.message, c.message);
    for (const auto& line : c.logged) {
      EXPECT_TRUE(logged(done, line)) << line;
    }
    EXPECT_EQ(done.login_url, c.login_url);
  }
}

TEST_F(RemoteLoginTest, TwoInputsQueuedTogetherAreTypedInOrder) {
  remote_scenario(R"({"rules": [{"argv": ["models", "auth", "..."], "dialogue": [
      {"readLine": true}, {"readLine": true}, {"say": "done\n"}, {"exit": 0}]}]})");
  auto session = make_login_session("openai", "provider");
  auto [sender, receiver] = make_text_channel();
  sender.send("first input");
  sender.send("second input");
  auto done = run_remote_login_in_pty(login(), "tessoran models auth login --provider openai",
                                      session, std::move(receiver));
  ASSERT_TRUE(done) << done.error();
  auto inputs = remote_lines("inputs.jsonl");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].at("line"), "first input");
  EXPECT_EQ(inputs[1].at("line"), "second input");
  EXPECT_EQ(session->with([](const auto& s) { return s.message; }).value(), "done");
}

TEST_F(RemoteLoginTest, ASingleQuoteInTheCommandSurvivesTheQuoting) {
  remote_dialogue("exit0-silent");
  auto session = make_login_session("openai", "provider");
  auto done = run_remote_login_in_pty(login(), "tessoran models auth login --provider \"it's\"",
                                      session, std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(remote_lines("calls.jsonl").back().at("argv"),
            nlohmann::json({"models", "auth", "login", "--provider", "it's"}));
}

TEST_F(RemoteLoginTest, DeviceLoginTakesNoInput) {
  remote_dialogue("device");
  std::string id = start_login(request("github-copilot"));
  auto waiting = poll_login_until(id, [](const auto& s) { return s.user_code.has_value(); });
  EXPECT_EQ(waiting.user_code, "WDJB-MJHT");
  EXPECT_EQ(waiting.verification_uri, "https://github.com/login/device");
  EXPECT_EQ(submit_login_session_input({id, "x"}).error(),
            "model auth login session does not accept input");
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_EQ(remote_lines("calls.jsonl").back().at("argv"),
            nlohmann::json({"models", "auth", "login-github-copilot", "--yes"}));
}

TEST_F(RemoteLoginTest, CompletionLeavesTheRemoteCommandRunning) {
  remote_dialogue("hang");
  std::string id = start_login(request());
  poll_login_until(id, [](const auto& s) { return s.login_url.has_value(); });
  ASSERT_TRUE(complete_login_session({id, true, std::nullopt}));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(login_status(id).status, "success");
  EXPECT_TRUE(find_login_input(id));  // the runner still runs

  auto pid = remote_lines("calls.jsonl").back().at("pid").get<long>();
  run_remote(login(), fmt::format("kill {}", pid));
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "error");
  EXPECT_EQ(done.message, "remote auth login failed (exit code: 143)");
}

TEST_F(RemoteLoginTest, TheCallbackListenerTypesTheBrowserRedirectIntoTheLogin) {
  remote_dialogue("url-paste-nl");
  std::uint16_t port = free_loopback_port();
  std::string id = start_login(request("provider", port));
  poll_login_until(id, [](const auto& s) { return s.awaiting_input; });
  auto browser = host::tcp_connect("127.0.0.1", port, "the listener", std::chrono::seconds(5));
  ASSERT_TRUE(browser) << browser.error();
  ASSERT_TRUE(host::send_all(*browser, "GET /auth/callback?code=x&state=S HTTP/1.1\r\n\r\n"));
  std::array<char, 512> reply{};
  auto n = host::receive_once(*browser, reply, 10s);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(reply.data(), *n), callback_accepted_reply());

  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(logged(done, fmt::format("Received local browser callback on 127.0.0.1:{} and sent "
                                       "it back to the active Tessoran login session.",
                                       port)));
  EXPECT_EQ(remote_lines("inputs.jsonl").at(0).at("line"),
            fmt::format("http://localhost:{}/auth/callback?code=x&state=S", port));
}

TEST_F(RemoteLoginTest, PortReleaseEndsOnlyALeftoverLogin) {
  std::uint16_t port = free_loopback_port();
  remote_scenario(fmt::format(R"({{"rules": [{{"argv": ["models", "auth", "..."], "dialogue": [
      {{"listen": {}, "address": "127.0.0.2"}}, {{"hang": true}}]}}]}})",
                              port));
  auto background = [&](const std::string& command) {
    run_remote(login(), "nohup " + command + " </dev/null >/dev/null 2>&1 &");
  };
  background("tessoran models auth login --provider openai");    // a leftover login
  background(fmt::format("tessoran __double-listen {}", port));  // the double's gateway
  background(
      fmt::format("python3 -c 'import socket,time; s=socket.socket(); s.bind((\"127.0.0.3\", {})); "
                  "s.listen(); time.sleep(120)'",
                  port));
  auto before = wait_for_listeners(port, 3);
  ASSERT_EQ(before.size(), 3u);

  // A warning line of lsof is skipped.
  remote_file("~/.local/bin/lsof",
              "#!/bin/sh\necho \"lsof: WARNING: can't stat() fuse file system\"\n"
              "exec /usr/bin/lsof \"$@\"\n");
  run_remote(login(), "chmod +x ~/.local/bin/lsof");
  auto released = release_remote_callback_port(login(), port);
  run_remote(login(), "rm -f ~/.local/bin/lsof");
  ASSERT_TRUE(released) << released.error();

  auto after = wait_for_listeners(port, 2);
  ASSERT_EQ(after.size(), 2u);
  std::string commands;
  for (const auto& pid : after) {
    commands += run_remote(login(), "ps -p " + pid + " -o command=");
    run_remote(login(), "kill " + pid);
  }
  EXPECT_NE(commands.find("__double-listen"), std::string::npos) << commands;
  EXPECT_NE(commands.find("127.0.0.3"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("models auth login"), std::string::npos) << commands;
}

TEST_F(RemoteLoginTest, AnUnreachableHostEndsTheBrowserLoginBeforeItStarts) {
  auto unreachable = login();
  unreachable.port = 1;
  auto expected = ssh::open_ssh_session(unreachable, ssh::kSshTimeout);
  ASSERT_FALSE(expected);
  auto session = make_login_session("openai", "provider");
  auto done = run_remote_oauth_login(unreachable, "tessoran models auth login --provider openai",
                                     std::uint16_t{4567}, session, std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), expected.error());
  EXPECT_EQ(session->with([](const auto& s) { return s.status; }).value(), "starting");
}

TEST_F(RemoteLoginTest, OneShotRemoteLoginRunsWithoutATerminal) {
  remote_scenario(R"({"rules": [{"argv": ["models", "auth", "..."], "dialogue": [
      {"say": "Logged in on the host\n", "stream": "stderr"}, {"exit": 0}]}]})");
  auto r = request();
  r.remote_tunnel_port = 0;
  auto answer = run_model_auth_login(r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      records::write(*answer),
      R"({"success":true,"message":"Remote auth login completed.","output":"Logged in on the host"})");
  EXPECT_FALSE(remote_lines("calls.jsonl").back().at("stdinTty").get<bool>());

  remote_dialogue("exit1-silent");
  EXPECT_EQ(
      records::write(*run_model_auth_login(r)),
      R"({"success":false,"message":"Remote auth login failed (exit code: 1).","output":null})");
}

}  // namespace
}  // namespace studio::auth
