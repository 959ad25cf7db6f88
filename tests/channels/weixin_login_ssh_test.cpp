// The Weixin login of a remote instance: the system `ssh` (typed into by `expect` for a password
// login) runs the plugin's login on the test OpenSSH server's "cli" user, whose CLI double plays
// the shipped login scenario. This machine has no runtime CLI at all.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channels/weixin_login.hpp"
#include "runtime/program_location.hpp"
#include "support/remote_double.hpp"
#include "support/tessoran_double.hpp"

namespace studio::channels {
namespace {

namespace fs = std::filesystem;

class RemoteWeixinLogin : public testing::RemoteDoubleTest {
 protected:
  void SetUp() override {
    RemoteDoubleTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (std::system("command -v expect >/dev/null") != 0) {
      GTEST_SKIP() << "expect is not installed";
    }
    testing::write_isolated_ssh_client(bin, home.path() / "known_hosts");
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    env.set("LOCALAPPDATA", (home.path() / "local").string());
    runtime::reset_located_binary_caches_for_testing();
    WeixinLoginSessionStore::instance().reset_for_testing();
  }

  void TearDown() override {
    WeixinLoginSessionStore::instance().end_all_for_testing();
    runtime::reset_located_binary_caches_for_testing();
    if (!IsSkipped()) {
      (void)clean_cli();
    }
  }

  // Starts the login on `login` and polls it once a second, as the interface does, until it ends.
  records::WeixinInlineLoginStatusResponse login_until_finished(
      const records::RemoteTessoranConnectionRequest& login) {
    write_remote_scenario(login,
                          nlohmann::json::parse(testing::read_text(fs::path(STUDIO_TEST_FIXTURES) /
                                                                   "weixin-login/scenario.json")));
    auto started = start_weixin_inline_login(app, {" tessoran-weixin ", "demo", login});
    if (!started) {
      throw std::runtime_error(started.error());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = read_weixin_login_status({started->session_id, "demo"});
      if (!answer) {
        throw std::runtime_error(answer.error());
      }
      polls.push_back(*answer);
      // A success line finishes the session at once; the worker's own finish follows when the
      // process has ended.
      if (answer->finished && answer->message == "Weixin login finished.") {
        return *answer;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    throw std::runtime_error("the remote login did not finish within 60 s");
  }

  fs::path bin = home.path() / "bin";
  testing::ScopedEnv env;
  App app;
  std::vector<records::WeixinInlineLoginStatusResponse> polls;
};

TEST_F(RemoteWeixinLogin, TheLinkArrivesWhileTheLoginRunsThenItSucceeds) {
  for (const auto& login :
       {testing::key_login(sshd, sshd.cli), testing::password_login(sshd, sshd.cli)}) {
    SCOPED_TRACE(*login.auth_method);
    (void)clean_cli();
    polls.clear();
    const auto ended = login_until_finished(login);
    EXPECT_EQ(ended.status, "success");
    EXPECT_TRUE(ended.success);
    EXPECT_EQ(ended.login_url, "https://liteapp.weixin.qq.com/q/AbCdEf123456");
    EXPECT_NE(ended.logs.find("Scan: https://liteapp.weixin.qq.com/q/AbCdEf123456."),
              std::string::npos)
        << ended.logs;
    // The link was shown before the login ended: the output is read as it comes, not at the end.
    // Once finished, the session stays a success.
    bool waiting_with_link = false;
    for (const auto& poll : polls) {
      waiting_with_link |= !poll.finished && poll.login_url.has_value();
      if (poll.finished) {
        EXPECT_EQ(poll.status, "success");
      }
    }
    EXPECT_TRUE(waiting_with_link);
    // Neither the key nor the password and expect script are left behind.
    EXPECT_TRUE(testing::names_in(temp.path()).empty());
    // The host ran the login only: no load check or install of the plugin there.
    EXPECT_EQ(remote_call_argvs(login),
              (std::vector<std::vector<std::string>>{
                  {"channels", "login", "--channel", "tessoran-weixin", "--verbose"}}));
  }
}

}  // namespace
}  // namespace studio::channels
