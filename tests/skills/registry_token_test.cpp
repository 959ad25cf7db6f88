// The registry token: where the registry CLI's configuration may be, how a token is found in it,
// the status on this machine, and saving a token through the registry CLI double (installed by the
// fake npm when it is missing).

#include "skills/registry_token.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/host.hpp"
#include "host/windows_text.hpp"
#include "records/record.hpp"
#include "skills/fake_tools.hpp"
#include "support/sentinels.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests how the registry token is found and saved. It covers the config-file candidate lists for
// Windows and POSIX, the shell script that prints the first candidate that is a file, token
// extraction from config text, parsing of the account line, cmd quoting on Windows, and the local
// status and save flows. table wraps a map as an EnvLookup that answers nullopt for every name not
// listed, so each candidate test controls the whole environment those functions see. The
// LocalRegistry fixture clears the config-related variables in SetUp. It drives the fake registry
// CLI through a knobs file and reads back that CLI's call log and the fake npm's log.
EnvLookup table(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

TEST(RegistryConfigCandidates, Windows) {
  // The empty MOSSKET_CONFIG_PATH is skipped and MOSSKETH_CONFIG_PATH is used. APPDATA gives one
  // path, and USERPROFILE joined with AppData\Roaming gives the same path again. Both are kept, so
  // the list is not deduplicated.
  EXPECT_THAT(
      registry_config_candidates_windows(table({{"MOSSKET_CONFIG_PATH", ""},
                                                {"MOSSKETH_CONFIG_PATH", "D:\\m.json"},
                                                {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
                                                {"USERPROFILE", "C:\\Users\\u"}})),
      ElementsAre("D:\\m.json", "C:\\Users\\u\\AppData\\Roaming\\mossket\\config.json",
                  "C:\\Users\\u\\AppData\\Roaming\\mossket\\config.json"));
  // HOME wins over USERPROFILE; without either only the two variables count.
  EXPECT_THAT(registry_config_candidates_windows(
                  table({{"HOME", "H:\\"}, {"USERPROFILE", "C:\\Users\\u"}})),
              ElementsAre("H:\\AppData\\Roaming\\mossket\\config.json"));
  EXPECT_THAT(registry_config_candidates_windows(
                  table({{"MOSSKET_CONFIG_PATH", "a.json"}, {"APPDATA", "C:\\Roaming"}})),
              ElementsAre("a.json"));
}

TEST(RegistryConfigCandidates, LinuxAndMacos) {
  // The POSIX order is: the two variables, then HOME's Library/Application Support path, then
  // XDG_CONFIG_HOME, then HOME/.config.
  EXPECT_THAT(registry_config_candidates_posix(table({{"MOSSKET_CONFIG_PATH", "/m.json"},
                                                      {"MOSSKETH_CONFIG_PATH", ""},
                                                      {"HOME", "/home/u"},
                                                      {"XDG_CONFIG_HOME", "/xdg"}})),
              ElementsAre("/m.json", "/home/u/Library/Application Support/mossket/config.json",
                          "/xdg/mossket/config.json", "/home/u/.config/mossket/config.json"));
  // A trailing slash on HOME does not double the separator. An empty XDG_CONFIG_HOME falls back to
  // HOME/.config, so that path appears twice.
  EXPECT_THAT(
      registry_config_candidates_posix(table({{"HOME", "/home/u/"}, {"XDG_CONFIG_HOME", ""}})),
      ElementsAre("/home/u/Library/Application Support/mossket/config.json",
                  "/home/u/.config/mossket/config.json", "/home/u/.config/mossket/config.json"));
  // With no variables at all, there are no candidates.
  EXPECT_THAT(registry_config_candidates_posix(table({})), ElementsAre());
}

// The remote script, run for real: the first candidate that is a regular file is printed.
TEST(RegistryConfigCandidates, TheRemoteScriptPrintsTheFirstRegularFile) {
  testing::DoubleHome home;
  const fs::path h = home.home();
  fs::create_directories(h / ".config/mossket");
  // The XDG candidate exists but is a folder, so the script has to test for a regular file and not
  // just for existence.
  fs::create_directories(h / "xdg/mossket/config.json");  // a folder, not a file
  std::ofstream(h / ".config/mossket/config.json") << R"({"token": "from-home"})";
  std::ofstream(h / "explicit.json") << R"({"token": "explicit"})";
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    int exit_code;
    std::string printed;
  };
  // First case: the empty variable is skipped and the XDG folder is passed over, so the
  // HOME/.config file is printed. Second case: the explicit path wins. Third case: HOME points at
  // a folder with nothing in it, so nothing is printed and the script exits 1.
  const Case cases[] = {
      {{{"MOSSKET_CONFIG_PATH", ""}, {"XDG_CONFIG_HOME", h.string() + "/xdg"}},
       0,
       R"({"token": "from-home"})"},
      {{{"MOSSKETH_CONFIG_PATH", h.string() + "/explicit.json"}}, 0, R"({"token": "explicit"})"},
      {{{"HOME", h.string() + "/nowhere"}}, 1, ""},
  };
  for (const Case& c : cases) {
    host::ProcessSpec spec{.program = "/bin/sh", .args = {"-c", remote_registry_config_script()}};
    spec.env = c.env;
    // Each variable the case does not set is listed with no value, which removes it. Otherwise a
    // value inherited from the test process could lead the script to another file.
    for (const char* name : {"MOSSKET_CONFIG_PATH", "MOSSKETH_CONFIG_PATH", "XDG_CONFIG_HOME"}) {
      if (std::none_of(c.env.begin(), c.env.end(), [&](auto& e) { return e.first == name; })) {
        spec.env.emplace_back(name, std::nullopt);
      }
    }
    auto out = host::native().run(spec);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, static_cast<std::uint32_t>(c.exit_code));
    EXPECT_EQ(out->stdout_bytes, c.printed);
  }
}

TEST(RegistryToken, FoundInItsOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> token;
  };
  // Tokens are trimmed, and JSON5 comments, unquoted keys and single quotes are accepted. token is
  // preferred over apiToken, and nested objects are searched. A blank token is skipped for the
  // next key. When no known key holds a value, any non-blank string counts. In the sixth case,
  // "alpha" is visited before "zeta", so keys go in sorted order rather than text order, and the
  // empty array item is skipped to reach "first". Numbers, booleans and null never count.
  const Case cases[] = {
      {R"({"token": " abc "})", "abc"},
      {"// JSON5\n{token: 'x', apiToken: 'y'}", "x"},
      {R"({"registry": {"auth": {"accessToken": "nested"}}, "a": 1})", "nested"},
      {R"({"token": "  ", "authToken": "auth"})", "auth"},
      {R"({"token": "  "})", std::nullopt},
      {R"({"token": " ", "zeta": "z", "alpha": ["", "first"]})", "first"},
      {R"({"anything": "counts"})", "counts"},
      {R"([1, true, null, {"apiToken": "in-list"}])", "in-list"},
      {R"("bare")", "bare"},
      {R"({"n": 5, "b": true, "x": null})", std::nullopt},
      {"not json {", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_registry_config_token(c.text), c.token) << c.text;
  }
}

TEST(RegistryToken, AccountLabelIsTheFirstNonBlankLine) {
  // Color escape sequences and carriage returns are removed, and the first line that is not blank
  // is returned trimmed. A text of blank lines gives no label.
  EXPECT_EQ(parse_registry_whoami("\n  \x1b[32m alice (a@x.io) \x1b[0m\r\nsecond\n"),
            "alice (a@x.io)");
  EXPECT_EQ(parse_registry_whoami(" \r\n \n"), std::nullopt);
}

TEST(RegistryCliOnWindows, OneRawCmdArgumentAndNoPercentOrBang) {
  // A .cmd file is run as cmd /d /s /c with a raw tail. The tail wraps the whole command line in
  // one pair of quotes, quotes any argument that contains a space or quote, and doubles its inner
  // quotes. Tokens holding "%", "!" or a line break are refused, and the error does not repeat the
  // token.
  auto invocation =
      host::windows::cli_invocation("C:\\Users\\u\\AppData\\Roaming\\npm\\mossket.cmd",
                                    {"login", "--token", "a b\"c", "--no-browser"});
  ASSERT_TRUE(invocation) << invocation.error();
  EXPECT_EQ(invocation->program, "cmd");
  EXPECT_THAT(invocation->args, ElementsAre("/d", "/s", "/c"));
  EXPECT_EQ(invocation->raw_tail,
            R"("C:\Users\u\AppData\Roaming\npm\mossket.cmd login --token "a b""c" --no-browser")");
  for (const char* token : {"50%off", "bang!", "line\nbreak"}) {
    auto refused = host::windows::cli_invocation("mossket.cmd", {"login", "--token", token});
    ASSERT_FALSE(refused) << token;
    EXPECT_THAT(refused.error(), Not(HasSubstr(token)));
  }
}

// This machine: a home with only what each test puts there.
class LocalRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"MOSSKET_CONFIG_PATH", "MOSSKETH_CONFIG_PATH", "XDG_CONFIG_HOME",
                             "USERPROFILE", "APPDATA"}) {
      home.env().set(name, std::nullopt);
    }
  }

  // Writes the JSON file the fake registry CLI reads. Each call overwrites the knobs set before.
  void knobs(const json& value) const {
    fs::create_directories(tools.mossket_dir());
    std::ofstream(tools.mossket_dir() + "/knobs.json") << value.dump();
  }

  // The fake CLI appends one JSON object per call, and its argv is read back here.
  std::vector<std::vector<std::string>> registry_calls() const {
    std::vector<std::vector<std::string>> argvs;
    std::ifstream log(tools.mossket_dir() + "/calls.jsonl");
    for (std::string line; std::getline(log, line);) {
      argvs.push_back(json::parse(line).at("argv").get<std::vector<std::string>>());
    }
    return argvs;
  }

  fs::path config_file() const { return fs::path(home.home()) / ".config/mossket/config.json"; }

  std::string npm_log() const {
    std::ifstream in(home.home() + "/npm.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Result<records::SaveMossketTokenResponse> save(const std::string& token) {
    records::SaveMossketTokenRequest request;
    request.token = token;
    return save_registry_token_task(request);
  }

  testing::DoubleHome home;
  // The fake tools include apt-get and sudo, so the package command can install npm when a test
  // needs it.
  testing::FakeTools tools{home, {"apt-get", "sudo"}};
};

TEST_F(LocalRegistry, StatusWithoutCliOrFile) {
  // With neither a CLI nor a config file, nothing is configured and no label is given.
  EXPECT_EQ(records::write(load_registry_token_status_local()),
            R"({"cliAvailable":false,"configured":false,"accountLabel":null,)"
            R"("message":"No saved Mossket token detected."})");
}

TEST_F(LocalRegistry, StatusFromTheFilesAlone) {
  // The empty variable is skipped. The second variable names a file that is not JSON, and the
  // search moves on past it. The HOME/.config file then supplies a nested accessToken, so the
  // status reads configured.
  home.env().set("MOSSKET_CONFIG_PATH", "");
  home.env().set("MOSSKETH_CONFIG_PATH", home.home() + "/not-json.json");
  std::ofstream(home.home() + "/not-json.json") << "this is no json";
  fs::create_directories(config_file().parent_path());
  std::ofstream(config_file()) << R"({"profile": {"accessToken": "t"}})";
  auto status = load_registry_token_status_local();
  EXPECT_FALSE(status.cli_available);
  EXPECT_TRUE(status.configured);
  EXPECT_EQ(status.message, "Mossket token already configured.");

  // A candidate that exists but cannot be read ends the search with its own answer.
  fs::create_directories(home.home() + "/a-folder.json");
  home.env().set("MOSSKET_CONFIG_PATH", home.home() + "/a-folder.json");
  auto unreadable = load_registry_token_status_local();
  EXPECT_FALSE(unreadable.configured);
  EXPECT_THAT(unreadable.message, ::testing::StartsWith("failed to read Mossket config '" +
                                                        home.home() + "/a-folder.json': "));
}

TEST_F(LocalRegistry, StatusFromTheAccountCheck) {
  // With the CLI present, the status comes from the account check. When not logged in and no file
  // is found, the CLI's own words become the message.
  tools.link_registry_cli();
  // Not logged in, no token file: the CLI's own words.
  auto none = load_registry_token_status_local();
  EXPECT_TRUE(none.cli_available);
  EXPECT_FALSE(none.configured);
  EXPECT_EQ(none.message, "Not logged in.");

  // A token file, the account check failing: configured, no label.
  fs::create_directories(config_file().parent_path());
  std::ofstream(config_file()) << R"({"token": "t"})";
  // The account check exits 1 with nothing on stderr. The token file still makes the status
  // configured, but no label is given.
  knobs({{"exit", {{"whoami", 1}}}, {"stderr", {{"whoami", ""}}}});
  auto failing = load_registry_token_status_local();
  EXPECT_TRUE(failing.configured);
  EXPECT_EQ(failing.account_label, std::nullopt);
  EXPECT_EQ(failing.message, "Mossket token already configured.");

  // A successful account check supplies the label, which is also appended to the message.
  knobs({{"account", "alice (alice@example.com)"}});
  EXPECT_EQ(
      records::write(load_registry_token_status_local()),
      R"j({"cliAvailable":true,"configured":true,"accountLabel":"alice (alice@example.com)",)j"
      R"j("message":"Mossket token already configured. alice (alice@example.com)"})j");
}

TEST_F(LocalRegistry, ABlankTokenIsRefusedBeforeAnythingRuns) {
  tools.link_npm();
  // The blank token is refused before npm runs, so npm's global prefix folder is never created.
  auto answer = save("  \t ");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Mossket token is required.");
  EXPECT_FALSE(fs::exists(home.home() + "/.npm-global"));
}

TEST_F(LocalRegistry, SavingInstallsTheCliAndLogsInWithTheExactToken) {
  tools.link_npm();
  home.env().set("FAKE_NPM_LOG", home.home() + "/npm.log");
  // Only the ends of the token are trimmed. The inner space and quotes reach login byte for byte
  // as one argument. Since the CLI is missing, npm installs it first, and then login and the
  // account check run in that order.
  auto answer = save("  a b'c\"d  ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(records::write(*answer),
            R"j({"configured":true,"accountLabel":"tester (tester@example.com)",)j"
            R"j("message":"Mossket CLI was installed automatically. Mossket token already )j"
            R"j(configured. tester (tester@example.com)"})j");
  EXPECT_EQ(npm_log(), "install -g mossket\n");
  EXPECT_THAT(registry_calls(),
              ElementsAre(ElementsAre("login", "--token", "a b'c\"d", "--no-browser"),
                          ElementsAre("whoami")));

  // Present now: the next save installs nothing.
  auto again = save("second");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->message, "Mossket token already configured. tester (tester@example.com)");
  EXPECT_EQ(npm_log(), "install -g mossket\n");
}

TEST_F(LocalRegistry, NpmItselfComesFromThePackageManagerFirst) {
  // No npm is linked here, so the save first installs npm through the package command with the
  // fake apt-get. The .npmrc prefix and the source variable steer the fake npm's install of the
  // CLI.
  fs::create_directories(tools.state_dir() + "/programs");
  fs::copy_file(std::string(STUDIO_TEST_FIXTURES) + "/fake-npm/npm",
                tools.state_dir() + "/programs/npm");
  std::ofstream(home.home() + "/.npmrc") << "prefix=~/.npm-global\n";
  home.env().set("FAKE_NPM_MOSSKET_SOURCE", std::string(STUDIO_TEST_FIXTURES) + "/mossket");
  auto answer = save("tok");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(tools.calls(), ::testing::Contains("apt-get install -y nodejs npm"));
  EXPECT_TRUE(answer->configured) << answer->message;
}

TEST_F(LocalRegistry, NoTextOfASaveCarriesTheToken) {
  tools.link_registry_cli();
  const std::string& token = testing::sentinels().registry_token;
  // echo makes the fake CLI print its arguments. The answer written out still holds no trace of
  // the token, and the label is the echoed account-check line.
  knobs({{"echo", true}, {"account", "the token is " + token}});
  auto answer = save(token);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(records::write(*answer), Not(HasSubstr(token)));
  EXPECT_EQ(answer->account_label, "mossket called with: whoami");

  // When login fails, the error masks the token as *** both in the echoed line and in the argument
  // list.
  knobs({{"echo", true}, {"exit", {{"login", 5}}}});
  auto failed = save(token);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to save Mossket token. mossket called with: login --token *** --no-browser\n"
            "arguments: login --token *** --no-browser\nerror: login failed");
}

TEST_F(LocalRegistry, ALoginThatStoresNothing) {
  tools.link_registry_cli();
  // When login stores nothing, no config is found, so configured is false. With login silent, the
  // message is the fixed "Mossket token saved.".
  knobs({{"loginWrites", false}, {"stdout", {{"login", ""}}}});
  auto quiet = save("tok");
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(records::write(*quiet),
            R"({"configured":false,"accountLabel":null,"message":"Mossket token saved."})");

  // When login prints something, its trimmed output becomes the message.
  knobs({{"loginWrites", false}, {"stdout", {{"login", "Token stored in keychain.\n"}}}});
  auto talkative = save("tok");
  ASSERT_TRUE(talkative) << talkative.error();
  EXPECT_EQ(talkative->message, "Token stored in keychain.");
}

TEST_F(LocalRegistry, InstallFailures) {
  tools.link_npm();
  // The install error gives npm's exit code and output.
  home.env().set("FAKE_NPM_FAIL", "1");
  auto failed = save("tok");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to install local mossket CLI (exit code: 1). npm error code E404\n"
            "npm error 404 Not Found - GET https://registry.npmjs.org/mossket - Not found");

  // npm installs somewhere the program never looks.
  home.env().set("FAKE_NPM_FAIL", std::nullopt);
  // npm succeeds, but its prefix points outside the places searched for the CLI, so the save still
  // fails.
  std::ofstream(home.home() + "/.npmrc") << "prefix=~/elsewhere\n";
  auto lost = save("tok");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(),
            "mossket CLI installation completed, but the binary is still not discoverable in "
            "standard locations.");
}

TEST_F(LocalRegistry, NoNpmAndNoManager) {
  // No npm is found and no package manager is present, so the package command ends in its final
  // branch. Its exit code and stderr are passed back inside the bash failure text.
  testing::DoubleHome bare;
  testing::FakeTools nothing(bare);
  auto answer = save("tok");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "bash command failed (exit code: 1). no supported package manager found");
}

}  // namespace
}  // namespace studio::skills
