// The configuration edits shared by the local and remote preparation, and the launcher texts.

#include "runtime/gateway_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "exec_proc/fake_host.hpp"
#include "runtime/gateway_launcher.hpp"
#include "runtime/gateway_probe.hpp"
#include "install/prepare_runtime.hpp"

namespace studio::install {
namespace {

using nlohmann::json;

// Each case edits a copy of `before` with apply_gateway_defaults and checks two things: the
// returned flag says whether anything was edited, and the document equals `after` exactly, so
// unrelated members such as "x" or "extra" must survive the edit.
TEST(GatewayDefaults, EditTheGatewayMemberOnlyWhereNeeded) {
  struct Case {
    json before;
    json after;
    bool changed;
  };
  // The whole member that is put in place when "gateway" is absent or is not an object, as in the
  // first two cases: loopback bind, local mode, port 18789.
  const json complete = {{"bind", "loopback"}, {"mode", "local"}, {"port", 18789}};
  // A "gateway" string such as "on" is replaced whole. A bind of null and any port value count as
  // present, so the fourth case is left as is and returns false. Mode is compared exactly, so
  // "LOCAL" is rewritten and counts as a change. A top-level array is not an object: it is left
  // untouched and the result is false.
  const Case cases[] = {
      {json::object(), {{"gateway", complete}}, true},
      {{{"gateway", "on"}, {"x", 1}}, {{"gateway", complete}, {"x", 1}}, true},
      // Mode is forced; an existing bind and a port of any type stay.
      {{{"gateway", {{"mode", "remote"}, {"bind", "lan"}, {"port", "9000"}}}},
       {{"gateway", {{"bind", "lan"}, {"mode", "local"}, {"port", "9000"}}}},
       true},
      {{{"gateway", {{"mode", "local"}, {"bind", nullptr}, {"port", 1}, {"extra", true}}}},
       {{"gateway", {{"mode", "local"}, {"bind", nullptr}, {"port", 1}, {"extra", true}}}},
       false},
      {{{"gateway", {{"mode", "LOCAL"}, {"bind", "lan"}, {"port", 1}}}},
       {{"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}},
       true},
      {json::array({1, 2}), json::array({1, 2}), false},
  };
  for (const auto& c : cases) {
    json config = c.before;
    // Streaming `c.before` names the failing case in the test output.
    EXPECT_EQ(apply_gateway_defaults(config), c.changed) << c.before;
    EXPECT_EQ(config, c.after) << c.before;
  }
}

// Both onboarding keys are dropped whatever their values, and dropping them counts as a change
// even when the gateway member needs nothing.
TEST(GatewayDefaults, OnboardingKeysAreRemovedAndCountAsAChange) {
  json config = {{"accept_tos", true},
                 {"skip_onboarding", true},
                 {"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}};
  // The gateway member here is already complete, so the true result comes only from removing the
  // two onboarding keys.
  EXPECT_TRUE(normalize_config_document(config));
  EXPECT_EQ(config, (json{{"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}}));
  // A second pass finds nothing left to do, so normalizing an already normalized document returns
  // false.
  EXPECT_FALSE(normalize_config_document(config));

  // Only one of the two keys is present and its value is false, yet it is still removed: presence
  // decides, not value.
  json only_second = {{"skip_onboarding", false}};
  EXPECT_TRUE(remove_onboarding_keys(only_second));
  EXPECT_EQ(only_second, json::object());
}

// Text that is only blanks reads as an empty object rather than an error. Unquoted keys, line
// comments and trailing commas are accepted. Text cut off mid-document fails, and the error text
// carries "parse error".
TEST(GatewayDefaults, ConfigTextReadsAsJson5ThenStrictJson) {
  EXPECT_EQ(parse_config_document(" \n\t").value(), json::object());
  EXPECT_EQ(parse_config_document("{a: 1, // note\n b: [2,],}").value(),
            (json{{"a", 1}, {"b", {2}}}));
  auto broken = parse_config_document("{\"a\": ");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error(), ::testing::HasSubstr("parse error"));
  // The path is placed in single quotes, followed by a colon and the cause.
  EXPECT_EQ(config_parse_error("/h/c.json", "bad"), "failed to parse config '/h/c.json': bad");
}

// Each case gives status text and whether gateway_status_says_running must report it as running.
// Matching ignores case. A running phrase is overridden when the same text also reports a port
// that is not listening or a blocked start. Empty text is not running.
TEST(GatewayProbe, StatusPhrasesIgnoreCaseAndAreVetoedByTroubleWords) {
  struct Case {
    const char* text;
    bool running;
  };
  const Case cases[] = {
      {"Service: systemd\nRuntime: running (pid 1)\n", true},
      {"RUNTIME: RUNNING", true},
      {"Runtime: running\nPort 18789 is not listening", false},
      {"Runtime: running\nStart Blocked by config", false},
      {"Runtime: stopped", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway_status_says_running(c.text), c.running) << c.text;
  }
}

// The exact script lengths are pinned, so any edit to either script must update these numbers. The
// gateway script ends by asking for status with all output discarded, and `|| true` keeps a
// failing status from failing the script.
TEST(RemotePreparation, ScriptsAndMessages) {
  EXPECT_EQ(kRemoteGatewayScript.size(), 337u);
  EXPECT_EQ(kRemoteRuntimeScript.size(), 179u);
  EXPECT_TRUE(kRemoteGatewayScript.ends_with("tessoran gateway status >/dev/null 2>&1 || true"));
  struct Case {
    bool gateway, remote;
    const char* message;
  };
  const Case cases[] = {
      {false, false, "Tessoran runtime is ready."},
      {true, false, "Tessoran runtime and gateway are ready."},
      {false, true, "Remote Tessoran runtime is ready."},
      {true, true, "Remote Tessoran runtime and gateway are ready."},
  };
  // prepared_response always marks the runtime ready and copies the gateway flag. The remote flag
  // adds the "Remote " prefix, and the gateway flag adds "and gateway are".
  for (const auto& c : cases) {
    auto response = prepared_response(c.gateway, c.remote);
    EXPECT_TRUE(response.runtime_ready);
    EXPECT_EQ(response.gateway_ready, c.gateway);
    EXPECT_EQ(response.message, c.message);
  }

  // The host keeps its surrounding spaces. The install request also carries target_os. The clone
  // must write exactly what the connection part of the install request writes, so host, port, user
  // and login fields pass through unchanged.
  records::StartRemoteInstallRequest install;
  install.host = " h ";
  install.port = 2200;
  install.username = "u";
  install.auth_method = "ssh";
  install.password = "p";
  install.ssh_private_key = "k";
  install.target_os = "linux";
  auto cloned = clone_prepare_runtime_request(install);
  EXPECT_EQ(records::write(cloned),
            records::write(static_cast<const records::RemoteTessoranConnectionRequest&>(install)));
}

// ------------------------------------------------------------------------------ Windows launcher

TEST(HiddenGatewayLauncher, TextsAreExact) {
  // A quote inside the path is doubled, and the whole command is wrapped in doubled quotes for the
  // VBScript string. Run gets window style 0 (hidden) and False (do not wait).
  EXPECT_EQ(
      hidden_gateway_launcher_text(R"(C:\Users\a"b\.tessoran\gateway.cmd)"),
      R"(CreateObject("Wscript.Shell").Run "cmd.exe /d /c ""C:\Users\a""b\.tessoran\gateway.cmd""", 0, False)");
  // The startup entry is a batch file with CRLF line ends. It runs wscript in batch mode (//B) on
  // the launcher path, which is quoted as given with no escaping of an inner quote.
  EXPECT_EQ(startup_entry_text(R"(C:\Users\a"b\.tessoran\gateway-hidden.vbs)"),
            "@echo off\r\nwscript.exe //B \"C:\\Users\\a\"b\\.tessoran\\gateway-hidden.vbs\"\r\n");
  // Given a path and an OS error text, this yields the failure message: the path in single quotes,
  // then the reason.
  EXPECT_EQ(
      write_startup_entry("C:\\s\\Tessoran Gateway.cmd", "Access is denied."),
      "failed to write Windows startup entry 'C:\\s\\Tessoran Gateway.cmd': Access is denied.");

  // The command file and the launcher sit under <home>\.tessoran. The startup entry sits in the
  // Startup folder below the APPDATA value.
  auto paths = windows_launcher_paths(R"(C:\Users\me)", R"(C:\Users\me\AppData\Roaming)");
  EXPECT_EQ(paths.gateway_cmd, R"(C:\Users\me\.tessoran\gateway.cmd)");
  EXPECT_EQ(paths.launcher, R"(C:\Users\me\.tessoran\gateway-hidden.vbs)");
  EXPECT_EQ(
      paths.startup_entry,
      R"(C:\Users\me\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup\Tessoran Gateway.cmd)");
  // Without an APPDATA value there is no startup entry path.
  EXPECT_FALSE(windows_launcher_paths("C:\\h", std::nullopt).startup_entry);

  // launcher_home takes the first value when present, otherwise the second, and yields nullopt
  // when both are absent.
  EXPECT_EQ(launcher_home("C:\\profile", "/home/x"), "C:\\profile");
  EXPECT_EQ(launcher_home(std::nullopt, "/home/x"), "/home/x");
  EXPECT_EQ(launcher_home(std::nullopt, std::nullopt), std::nullopt);
}

// Each test gets a fresh temporary directory. home and appdata are only paths below it and are not
// created here. TearDown removes the whole tree.
class LauncherFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "launcher-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer. Its result
    // is not checked.
    root = ::mkdtemp(pattern.data());
    home = root / "home";
    appdata = root / "appdata";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // The file is read in binary mode so the CRLF line ends are seen exactly as written.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The inode shows whether a file was replaced or left in place. st is zero-initialized and the
  // stat result is not checked, so a missing file yields 0.
  static ino_t inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  std::filesystem::path root, home, appdata;
};

// Without .tessoran\gateway.cmd the call still succeeds but returns an empty result, and it
// creates neither the launcher nor the appdata folder.
TEST_F(LauncherFiles, NothingIsWrittenWithoutTheRuntimesCommandFile) {
  auto result = write_hidden_gateway_launcher_in(home, appdata);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_FALSE(std::filesystem::exists(home / ".tessoran" / "gateway-hidden.vbs"));
  EXPECT_FALSE(std::filesystem::exists(appdata));
}

// The command file must exist first. The first call then writes the launcher and the startup entry
// and returns the launcher path. Both contents must match the text builders byte for byte.
TEST_F(LauncherFiles, WritesBothFilesAndRewritesOnlyWhatDiffers) {
  std::filesystem::create_directories(home / ".tessoran");
  std::ofstream(home / ".tessoran" / "gateway.cmd") << "@echo off\r\n";
  auto launcher = home / ".tessoran" / "gateway-hidden.vbs";
  auto entry = appdata / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" /
               "Tessoran Gateway.cmd";

  auto first = write_hidden_gateway_launcher_in(home, appdata);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, launcher);
  EXPECT_EQ(read(launcher),
            hidden_gateway_launcher_text((home / ".tessoran" / "gateway.cmd").string()));
  EXPECT_EQ(read(entry), startup_entry_text(launcher.string()));

  // A right launcher is left alone (same file); a changed entry is put back.
  auto launcher_inode = inode(launcher);
  // The entry is overwritten with wrong content so the next call has something to restore.
  std::ofstream(entry) << "tampered";
  ASSERT_TRUE(write_hidden_gateway_launcher_in(home, appdata));
  // An unchanged inode shows the correct launcher was not replaced by a new file.
  EXPECT_EQ(inode(launcher), launcher_inode);
  EXPECT_EQ(read(entry), startup_entry_text(launcher.string()));

  // Without APPDATA the launcher is still kept; no entry is made.
  std::filesystem::remove_all(appdata);
  // With no APPDATA the call still succeeds, and the deleted appdata folder is not made again.
  ASSERT_TRUE(write_hidden_gateway_launcher_in(home, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(appdata));
}

// A directory stands where the launcher file should go, so writing it must fail. The error starts
// with the fixed prefix and the launcher path, followed by the OS reason.
TEST_F(LauncherFiles, AnUnwritableLauncherIsReported) {
  std::filesystem::create_directories(home / ".tessoran" / "gateway-hidden.vbs");
  std::ofstream(home / ".tessoran" / "gateway.cmd") << "x";
  auto result = write_hidden_gateway_launcher_in(home, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(),
              ::testing::StartsWith("failed to write hidden gateway launcher '" +
                                    (home / ".tessoran" / "gateway-hidden.vbs").string() + "': "));
}

// Both folders get a command file, so only the home lookup can decide where the launcher is
// written.
TEST_F(LauncherFiles, OnWindowsTheProfileFolderDecidesAndSomeHomeIsNeeded) {
  for (const auto& dir : {home, root / "other"}) {
    std::filesystem::create_directories(dir / ".tessoran");
    std::ofstream(dir / ".tessoran" / "gateway.cmd") << "x";
  }
  // The fake host named "windows" supplies the environment through its vars map for the rest of
  // this test.
  exec::testing::FakeHost windows("windows");
  host::ScopedHostForTesting scoped(windows);

  // USERPROFILE and HOME point to different folders. The launcher must land under USERPROFILE, and
  // nothing is written under HOME.
  windows.vars = {{"USERPROFILE", home.string()}, {"HOME", (root / "other").string()}};
  auto launcher = write_hidden_gateway_launcher();
  ASSERT_TRUE(launcher) << launcher.error();
  EXPECT_EQ(*launcher, home / ".tessoran" / "gateway-hidden.vbs");
  EXPECT_FALSE(std::filesystem::exists(root / "other" / ".tessoran" / "gateway-hidden.vbs"));

  // With neither variable set, no home can be resolved and the call fails with this fixed text.
  windows.vars.clear();
  auto no_home = write_hidden_gateway_launcher();
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "failed to resolve Windows home directory");
}

// With no fake host in place, the call succeeds with an empty result on the system running the
// tests.
TEST(HiddenGatewayLauncherHere, ThisSystemHasNoLauncher) {
  auto result = write_hidden_gateway_launcher();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace studio::install
