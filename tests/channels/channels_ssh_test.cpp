// The channel commands against the test OpenSSH server's user with the CLI double: the remote
// file and its backup, the calls the remote CLI received, and the terminal login run for real.
// These share the test users' home folders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "channels/channel_qr_login.hpp"
#include "channels/channel_settings.hpp"
#include "channels/channel_terminal_login.hpp"
#include "runtime/visible_terminal.hpp"
#include "support/remote_double.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_terminal.hpp"

namespace studio::channels {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the channel commands against the remote CLI double. SetUp takes a fresh CLI login only when
// the base fixture did not skip, so skipped runs never touch the server.
class RemoteChannels : public testing::RemoteDoubleTest {
 protected:
  void SetUp() override {
    RemoteDoubleTest::SetUp();
    if (!IsSkipped()) {
      login = clean_cli();
    }
  }

  // Returns the argument lists the remote CLI double recorded for this login, in call order.
  std::vector<std::vector<std::string>> calls() { return remote_call_argvs(login); }

  records::RemoteTessoranConnectionRequest login;
};

// The first save writes the config under the remote home with no backup. The file is
// pretty-printed with sorted keys, enabled set to true and dmAllowlist parsed into an array. Only
// botToken and dmAllowlist become CLI flags, with dmAllowlist passed as the raw text, while
// streamMode reaches the file alone.
TEST_F(RemoteChannels, SaveRunsTheRemoteFlagsAndWritesTheRemoteFileWithABackup) {
  records::SaveChannelConfigRequest request;
  request.provider_id = "telegram";
  request.settings = {{"botToken", "123:abc"}, {"dmAllowlist", "[1, 2]"}, {"streamMode", "x"}};
  request.remote = login;
  auto first = save_channel_config(request);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->config_path, sshd.cli.home + "/.tessoran/tessoran.json");
  EXPECT_EQ(first->backup_path, std::nullopt);
  const std::string first_bytes = run_remote(login, "cat ~/.tessoran/tessoran.json");
  EXPECT_EQ(first_bytes, R"({
  "channels": {
    "telegram": {
      "botToken": "123:abc",
      "dmAllowlist": [
        1,
        2
      ],
      "enabled": true,
      "streamMode": "x"
    }
  }
}
)");
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"channels", "add", "--channel",
                                                             "telegram", "--bot-token", "123:abc",
                                                             "--dm-allowlist", "[1, 2]"}}));

  // Saving again over the existing file first copies it to a tessoran.backup- file, whose bytes
  // match the first save.
  auto second = save_channel_config(request);
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(second->backup_path.has_value());
  EXPECT_TRUE(second->backup_path->starts_with(sshd.cli.home + "/.tessoran/tessoran.backup-"));
  EXPECT_EQ(run_remote(login, "cat " + *second->backup_path), first_bytes);
}

// In both QR calls the gateway call timeout is 15000 above the parameter timeout. Start's 500 is
// raised to 1000, giving 16000, and wait's default of 120000 gives 135000. Logout uses 25000 and
// sends the provider id as channel.
TEST_F(RemoteChannels, QrLoginAndLogoutGoThroughTheRemoteGateway) {
  records::StartTessoranChannelQrLoginRequest start;
  start.provider_id = "whatsapp";
  start.timeout_ms = 500;
  start.remote = login;
  auto started = start_channel_qr_login(start);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The double answers with a fixed session key, which the wait passes back.
  EXPECT_EQ(started->session_key, "double-session");

  records::WaitTessoranChannelQrLoginRequest wait;
  wait.provider_id = "whatsapp";
  wait.session_key = started->session_key;
  wait.remote = login;
  auto waited = wait_channel_qr_login(wait);
  ASSERT_TRUE(waited.has_value()) << waited.error();
  EXPECT_TRUE(waited->connected);

  records::LogoutTessoranChannelRequest logout;
  logout.provider_id = "telegram";
  logout.remote = login;
  auto logged_out = logout_channel(logout);
  ASSERT_TRUE(logged_out.has_value()) << logged_out.error();
  EXPECT_TRUE(logged_out->cleared);

  EXPECT_EQ(calls(),
            (std::vector<std::vector<std::string>>{
                {"gateway", "call", "--json", "--timeout", "16000", "--params",
                 R"({"force":false,"timeoutMs":1000})", "web.login.start"},
                {"gateway", "call", "--json", "--timeout", "135000", "--params",
                 R"({"sessionKey":"double-session","timeoutMs":120000})", "web.login.wait"},
                {"gateway", "call", "--json", "--timeout", "25000", "--params",
                 R"({"channel":"telegram"})", "channels.logout"}}));
}

// The terminal the login opens is a recorder; the command it received then runs for real in
// tmux, logging in with the saved password and reaching the CLI on the host.
class RemoteChannelLogin : public testing::TmuxTerminalTest {};

TEST_F(RemoteChannelLogin, TheRecordedCommandLogsInAndRunsTheChannelLogin) {
  auto login = testing::password_login(sshd, sshd.cli);
  // The double's old state is removed first, so the calls file holds only this run's login.
  run_remote(login, "rm -rf ~/.tessoran-double");
  const fs::path record = home.path() / "terminal-args";
  const fs::path recorder = home.path() / "record-terminal";
  // The recorder writes its sixth argument to a .part file and then renames it, so the poll below
  // never reads a half-written command.
  testing::write_text(recorder, "#!/bin/sh\nprintf '%s\\n' \"$6\" > '" + record.string() +
                                    ".part' && mv '" + record.string() + ".part' '" +
                                    record.string() + "'\n");
  // owner_all makes the script executable for the terminal launcher.
  fs::permissions(recorder, fs::perms::owner_all);
  // Points the terminal launcher at the recorder instead of a real window.
  fake_host.vars[runtime::kTerminalEnvVar] = recorder.string();

  records::RunTessoranChannelLoginRequest request;
  request.provider_id = " signal ";
  request.remote = login;
  auto opened = run_channel_login(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Waits for the recorder to finish, for up to 100 polls of 50 ms each, five seconds in all.
  for (int i = 0; i < 100 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string command = testing::read_text(record);
  ASSERT_FALSE(command.empty());
  // Drops the newline that printf added after the command.
  command.pop_back();
  // The saved password must appear neither in the recorded command nor in the pane. No temp files
  // may remain after the login.
  EXPECT_EQ(command.find(sshd.cli.password), std::string::npos);

  const std::string pane = run_in_tmux(command);
  EXPECT_NE(pane.find("Channel signal logged in."), std::string::npos) << pane;
  EXPECT_NE(pane.find("exit-status:0"), std::string::npos) << pane;
  EXPECT_EQ(pane.find(sshd.cli.password), std::string::npos);
  EXPECT_TRUE(testing::names_in(temp.path()).empty());
  // The remote CLI received the login with the id trimmed from " signal ".
  EXPECT_NE(run_remote(login, "cat ~/.tessoran-double/calls.jsonl")
                .find(R"("argv": ["channels", "login", "--channel", "signal"])"),
            std::string::npos);
}

}  // namespace
}  // namespace studio::channels
