// The channel commands through the application's dispatcher, with the runtime CLI double on PATH
// in a home folder of their own: the file the save writes and the calls the CLI receives.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "runtime/visible_terminal.hpp"
#include "ssh/command.hpp"
#include "support/sentinels.hpp"
#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::channels {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::testing::call;

// The answer's JSON; a rejection fails the test with its text.
json answer_of(const char* command, const json& request) {
  // The request is nested under a "request" key, which is how every channel command here receives
  // its arguments.
  auto answer = call(commands::application_dispatcher(), command, json{{"request", request}});
  EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
  return json::parse(answer.json);
}

// The refusal's JSON is a single string, which get<std::string> returns for comparing with the
// expected message.
std::string refusal_of(const char* command, const json& request) {
  auto answer = call(commands::application_dispatcher(), command, json{{"request", request}});
  EXPECT_FALSE(answer.ok) << command << ": " << answer.json;
  return json::parse(answer.json).get<std::string>();
}

// The trimmed account and port become numbers in the written file, but only they reach channels
// add as flags. note is stored and passed to no flag.
const json kSignalSettings = json::parse(R"([{"key":"account","value":"+15550001"},
    {"key":"httpPort","value":" 8080 "},{"key":"note","value":"hi"}])");

class ChannelCommands : public ::testing::Test {
 protected:
  // The config lives under the double's own home, so no test touches the real user's file.
  fs::path config_path() const { return fs::path(home.home()) / ".tessoran" / "tessoran.json"; }
  // This collects the files beside the config whose names start with "tessoran.backup-", so a
  // refused save can be shown to have left none.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(config_path().parent_path())) {
      if (entry.path().filename().string().starts_with("tessoran.backup-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // Each test gets a fresh home with the CLI double, whose recorded calls the tests compare.
  // ChannelSaveWithoutCli builds one with with_cli false instead.
  testing::DoubleHome home;
};

TEST_F(ChannelCommands, SaveRunsTheFlagsThenRewritesAJson5FileWithABackup) {
  // The old file is JSON5, with a comment, unquoted keys, single quotes and trailing commas.
  const std::string old = "// mine\n{channels: {signal: {note: 'old', enabled: false,},}, b: 1,}\n";
  testing::write_text(config_path(), old);
  const json answer = answer_of("save_tessoran_channel_config",
                                {{"providerId", " signal "}, {"settings", kSignalSettings}});
  EXPECT_EQ(answer.at("configPath"), config_path().string());
  EXPECT_EQ(answer.at("providerId"), "signal");
  ASSERT_TRUE(answer.at("backupPath").is_string());
  // The backup holds the old bytes unchanged.
  EXPECT_EQ(testing::read_text(answer.at("backupPath").get<std::string>()), old);
  // The new file is plain JSON with two-space indent and sorted keys. The unrelated key b is kept,
  // note is replaced, and enabled is turned true.
  EXPECT_EQ(testing::read_text(config_path()), R"({
  "b": 1,
  "channels": {
    "signal": {
      "account": 15550001,
      "enabled": true,
      "httpPort": 8080,
      "note": "hi"
    }
  }
}
)");
  // Exactly one CLI call is made, with the trimmed provider id and the flags drawn from account
  // and httpPort.
  EXPECT_EQ(home.call_argvs(), (std::vector<std::vector<std::string>>{
                                   {"channels", "add", "--channel", "signal", "--signal-number",
                                    "+15550001", "--http-port", "8080"}}));
}

TEST_F(ChannelCommands, AFileThatDoesNotReadIsNeitherBackedUpNorWritten) {
  // An unparsable file refuses the save with the parser's message, leaves the file byte for byte,
  // and makes no backup.
  testing::write_text(config_path(), "{ this is not: json");
  EXPECT_EQ(refusal_of("save_tessoran_channel_config",
                       {{"providerId", "telegram"},
                        {"settings", json::parse(R"([{"key":"botToken","value":"t"}])")}}),
            "failed to parse existing config '" + config_path().string() +
                "': unsupported JSON/JSON5 format");
  EXPECT_EQ(testing::read_text(config_path()), "{ this is not: json");
  EXPECT_TRUE(backups().empty());
}

TEST_F(ChannelCommands, SkippedChannelsRunNothingAndBlankIdsAreRefused) {
  const std::string& token = testing::sentinels().channel_token;
  // No config file exists before this save, and backupPath comes back null.
  const json whatsapp = answer_of(
      "save_tessoran_channel_config",
      {{"providerId", "whatsapp"},
       {"settings",
        json::array({{{"key", "botToken"}, {"value", token}}, {{"key", "x"}, {"value", " "}}})}});
  EXPECT_TRUE(whatsapp.at("backupPath").is_null());
  // The setting x, whose value is only a space, is absent from the file, while botToken is stored
  // and enabled is set.
  EXPECT_EQ(json::parse(testing::read_text(config_path())),
            json({{"channels", {{"whatsapp", {{"botToken", token}, {"enabled", true}}}}}}));
  // A telegram save with an empty settings array is still accepted.
  answer_of("save_tessoran_channel_config",
            {{"providerId", "telegram"}, {"settings", json::array()}});
  // A provider id of only whitespace is refused after trimming.
  EXPECT_EQ(refusal_of("save_tessoran_channel_config",
                       {{"providerId", " \t"}, {"settings", kSignalSettings}}),
            "providerId is required");
  // The calls list is empty after all three saves, so whatsapp and telegram, unlike signal, run no
  // CLI command.
  EXPECT_TRUE(home.calls().empty());
}

TEST(ChannelSaveWithoutCli, TheFileIsStillWritten) {
  // Without the CLI double the save still succeeds, and the port string " 8080 " lands as the
  // number 8080.
  testing::DoubleHome home(/*with_cli=*/false);
  const json answer = answer_of("save_tessoran_channel_config",
                                {{"providerId", "signal"}, {"settings", kSignalSettings}});
  EXPECT_TRUE(answer.at("backupPath").is_null());
  EXPECT_EQ(json::parse(testing::read_text(fs::path(home.home()) / ".tessoran" / "tessoran.json"))
                .at("/channels/signal/httpPort"_json_pointer),
            8080);
}

// The sent timeout defaults to 35000 for start and 120000 for wait. It is clamped to at least 1000
// and at most 180000 for start or 300000 for wait. The CLI timeout is the sent value plus 15000,
// capped at 300000. So 500 gives 1000 and 16000, and wait's 299000 gives 299000 and 300000 rather
// than 314000. The 64-bit maximum clamps like any large value.
TEST_F(ChannelCommands, QrTimeoutsReachTheGatewayCallClamped) {
  struct Case {
    const char* command;
    json timeout;  // null: absent
    std::uint64_t sent;
    const char* cli_timeout;
  };
  const Case cases[] = {
      {"start_tessoran_channel_qr_login", nullptr, 35000, "50000"},
      {"start_tessoran_channel_qr_login", 500, 1000, "16000"},
      {"start_tessoran_channel_qr_login", 999999, 180000, "195000"},
      {"start_tessoran_channel_qr_login", std::numeric_limits<std::uint64_t>::max(), 180000,
       "195000"},
      {"wait_tessoran_channel_qr_login", nullptr, 120000, "135000"},
      {"wait_tessoran_channel_qr_login", 500, 1000, "16000"},
      {"wait_tessoran_channel_qr_login", 299000, 299000, "300000"},
      {"wait_tessoran_channel_qr_login", std::numeric_limits<std::uint64_t>::max(), 300000,
       "300000"},
  };
  for (const auto& c : cases) {
    json request = {{"providerId", " whatsapp "}};
    if (!c.timeout.is_null()) {
      request["timeoutMs"] = c.timeout;
    }
    answer_of(c.command, request);
    // back() is the newest call, laid out as gateway call --json --timeout, the CLI timeout,
    // --params, the params JSON and the method. That puts the timeout at index 4 and the params at
    // index 6.
    const auto argv = home.call_argvs().back();
    ASSERT_EQ(argv.size(), 8u);
    EXPECT_EQ(argv[4], c.cli_timeout) << c.command << " " << c.timeout;
    EXPECT_EQ(json::parse(argv[6]).at("timeoutMs"), c.sent) << c.command << " " << c.timeout;
  }
}

TEST_F(ChannelCommands, QrStartWaitAndLogoutAnswerFromTheGateway) {
  const json started =
      answer_of("start_tessoran_channel_qr_login", {{"providerId", "whatsapp"}, {"force", true}});
  // These are the double's default replies, and the provider id is echoed in each answer.
  EXPECT_EQ(started, json::parse(R"({"providerId":"whatsapp",
      "qrDataUrl":"data:image/png;base64,iVBORw0KGgo=","sessionKey":"double-session",
      "message":"Scan the QR code."})"));
  const json waited = answer_of("wait_tessoran_channel_qr_login",
                                {{"providerId", "whatsapp"}, {"sessionKey", "double-session"}});
  EXPECT_EQ(waited, json::parse(R"({"providerId":"whatsapp","connected":true,
      "message":"Connected."})"));
  const json logged_out = answer_of("logout_tessoran_channel", {{"providerId", "telegram"}});
  EXPECT_EQ(logged_out, json::parse(R"({"providerId":"telegram","cleared":true,
      "message":"Channel session cleared."})"));
  const auto argvs = home.call_argvs();
  ASSERT_EQ(argvs.size(), 3u);
  // The force flag and the default timeout both travel in the start params.
  EXPECT_EQ(argvs[0],
            (std::vector<std::string>{"gateway", "call", "--json", "--timeout", "50000", "--params",
                                      R"({"force":true,"timeoutMs":35000})", "web.login.start"}));
  EXPECT_EQ(argvs[1][6], R"({"sessionKey":"double-session","timeoutMs":120000})");
  // Logout uses a fixed 25000 CLI timeout and sends the provider id as "channel".
  EXPECT_EQ(argvs[2],
            (std::vector<std::string>{"gateway", "call", "--json", "--timeout", "25000", "--params",
                                      R"({"channel":"telegram"})", "channels.logout"}));

  // Replies without the expected members fall back to the defaults.
  home.write_scenario(json::parse(R"({"rules":[
      {"method":"web.login.start","json":{"result":{"qrDataUrl":" ","sessionKey":""}}},
      {"method":"web.login.wait","json":{"connected":"true"}},
      {"method":"channels.logout","json":{}}]})"));
  // A blank qrDataUrl and an empty sessionKey both come back null, with the generic started
  // message.
  EXPECT_EQ(answer_of("start_tessoran_channel_qr_login", {{"providerId", "whatsapp"}}),
            json::parse(R"({"providerId":"whatsapp","qrDataUrl":null,"sessionKey":null,
                "message":"QR login started."})"));
  // connected given as the string "true" is not taken as true, so the answer reports false.
  EXPECT_EQ(answer_of("wait_tessoran_channel_qr_login", {{"providerId", "whatsapp"}}),
            json::parse(R"({"providerId":"whatsapp","connected":false,
                "message":"Waiting for QR scan finished."})"));
  // An empty reply counts as nothing cleared.
  EXPECT_EQ(answer_of("logout_tessoran_channel", {{"providerId", "discord"}}),
            json::parse(R"({"providerId":"discord","cleared":false,
                "message":"No active channel session found."})"));
}

// A stand-in terminal that writes the arguments it was started with, one per line.
class TerminalLogin : public ChannelCommands {
 protected:
  // The script writes its arguments to a .part file and then renames it, so recorded() never sees
  // a half-written list. TMPDIR points at the home so key files land where temp_files() looks.
  void SetUp() override {
    recorder = fs::path(home.home()) / "record-terminal";
    record = fs::path(home.home()) / "terminal-args";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string()
                            << ".part'\nmv '" << record.string() << ".part' '" << record.string()
                            << "'\n";
    // owner_all makes the recorder executable so it can stand in as the terminal.
    fs::permissions(recorder, fs::perms::owner_all);
    home.env().set(runtime::kTerminalEnvVar, recorder.string());
    home.env().set("TMPDIR", home.home());
  }

  // The recorded arguments, once the detached terminal has written them.
  std::vector<std::string> recorded() {
    // The terminal runs detached, so this polls up to 100 times at 50 ms each, about five seconds,
    // for the record to appear.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> args;
    std::istringstream lines(testing::read_text(record));
    for (std::string line; std::getline(lines, line);) {
      args.push_back(line);
    }
    return args;
  }

  // Key files are found by their "tessoran-studio-" prefix in the home, which serves as TMPDIR.
  std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.home())) {
      if (entry.path().filename().string().starts_with("tessoran-studio-")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  fs::path recorder;
  fs::path record;
};

TEST_F(TerminalLogin, LocalLoginRunsTheCliInTheTerminal) {
  // The provider id arrives padded with spaces, and the CLI call below receives it trimmed.
  const json answer = answer_of("run_tessoran_channel_login", {{"providerId", " signal "}});
  EXPECT_EQ(answer, (json{{"success", true},
                          {"message",
                           "Opened terminal for channel login. Complete the QR scan there and "
                           "keep the terminal open until the login finishes."}}));
  const auto args = recorded();
  // The first two arguments are -e and bash, and args[5] holds the whole command string.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 2),
            (std::vector<std::string>{"-e", "bash"}));
  // The command, run as the terminal would run it, reaches the CLI.
  const std::string run = "bash -c " + ssh::shell_single_quote(args[5]) + " >/dev/null 2>&1";
  // Quoting args[5] makes it one word for bash -c, and the exit code of 0 shows the command ran.
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(home.call_argvs(),
            (std::vector<std::vector<std::string>>{{"channels", "login", "--channel", "signal"}}));
}

TEST_F(TerminalLogin, RemoteLoginOpensSshRunningTheChannelLogin) {
  // The host is padded with spaces, and the ssh command below uses it trimmed.
  json request = {{"providerId", "signal"},
                  {"remote",
                   {{"host", " example.test "},
                    {"port", 2222},
                    {"username", "me"},
                    {"authMethod", "ssh"},
                    {"sshPrivateKey", "KEY"}}}};
  const json answer = answer_of("run_tessoran_channel_login", request);
  EXPECT_EQ(answer.at("message"),
            "Opened local terminal for remote channel login. Complete the QR scan there and keep "
            "the terminal open until the login finishes.");
  const auto args = recorded();
  ASSERT_EQ(args.size(), 6u);
  // The key goes to a private file that the command removes once ssh ends.
  const auto keys = temp_files();
  // Exactly one key file is written. Its contents gain a trailing newline, so "KEY" becomes
  // "KEY\n".
  ASSERT_EQ(keys.size(), 1u);
  const std::string key = (fs::path(home.home()) / keys.front()).string();
  EXPECT_EQ(testing::read_text(key), "KEY\n");
  // Every ssh word is single-quoted, -t gives the remote login a terminal, and unknown host keys
  // are accepted. The remote CLI command is a single word, and the key file is removed after ssh
  // returns.
  EXPECT_EQ(args[5], "'ssh' '-t' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2222' '-i' '" + key +
                         "' 'me@example.test' 'tessoran channels login --channel signal'; rm -f '" +
                         key + "'");
}

TEST_F(TerminalLogin, NothingOpensForABadIdAndAFailedOpenLeavesNoKeyBehind) {
  // Ids with a space, with a quote, or of only whitespace are each refused.
  for (const char* id : {"sig nal", "it's", "  "}) {
    refusal_of("run_tessoran_channel_login", {{"providerId", id}});
  }
  // Pointing the terminal variable at a missing file makes opening the terminal fail.
  home.env().set(runtime::kTerminalEnvVar, (fs::path(home.home()) / "no-such-terminal").string());
  const std::string refused = refusal_of(
      "run_tessoran_channel_login",
      {{"providerId", "signal"},
       {"remote",
        {{"host", "h"}, {"username", "u"}, {"authMethod", "ssh"}, {"sshPrivateKey", "KEY"}}}});
  EXPECT_TRUE(refused.starts_with("failed to open a terminal for OAuth login: ")) << refused;
  // The key written for the failed remote login is gone afterwards.
  EXPECT_TRUE(temp_files().empty());
  // The test waits 200 ms so that a late recorder write would appear. No record file proves that
  // none of these calls started the terminal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace studio::channels
