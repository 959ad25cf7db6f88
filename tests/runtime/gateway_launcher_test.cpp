// The hidden gateway launcher of Windows: its texts, and the files it writes.

#include "runtime/gateway_launcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

using testing::read_text;

// Checks the hidden launcher for Windows: a VBScript that runs gateway.cmd with no window, a
// startup-folder .cmd that runs that script, and the paths built from a profile folder and
// APPDATA. write_hidden_gateway_launcher_in writes only when the runtime's gateway.cmd exists,
// returns the launcher path or an empty value, and rewrites a file only when its text differs.
// write_hidden_gateway_launcher finds the home from the host's variables and returns nothing on a
// host that is not Windows.
TEST(HiddenGatewayLauncher, TextsAreExact) {
  // In VBScript a double quote inside a string is doubled, so the path's own quote becomes two and
  // the whole command sits in doubled quotes; 0 hides the window and False does not wait.
  EXPECT_EQ(
      hidden_gateway_launcher_text(R"(C:\Users\a"b\.tessoran\gateway.cmd)"),
      R"(CreateObject("Wscript.Shell").Run "cmd.exe /d /c ""C:\Users\a""b\.tessoran\gateway.cmd""", 0, False)");
  // The entry uses CRLF line ends, //B runs wscript in batch mode, and the path's quote is left as
  // it is.
  EXPECT_EQ(startup_entry_text(R"(C:\Users\a"b\.tessoran\gateway-hidden.vbs)"),
            "@echo off\r\nwscript.exe //B \"C:\\Users\\a\"b\\.tessoran\\gateway-hidden.vbs\"\r\n");
  // Given a path and an error text, this returns the failure message with the path in single
  // quotes.
  EXPECT_EQ(
      write_startup_entry("C:\\s\\Tessoran Gateway.cmd", "Access is denied."),
      "failed to write Windows startup entry 'C:\\s\\Tessoran Gateway.cmd': Access is denied.");

  auto paths = windows_launcher_paths(R"(C:\Users\me)", R"(C:\Users\me\AppData\Roaming)");
  EXPECT_EQ(paths.gateway_cmd, R"(C:\Users\me\.tessoran\gateway.cmd)");
  EXPECT_EQ(paths.launcher, R"(C:\Users\me\.tessoran\gateway-hidden.vbs)");
  EXPECT_EQ(
      paths.startup_entry,
      R"(C:\Users\me\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup\Tessoran Gateway.cmd)");
  // Without APPDATA there is no startup entry path.
  EXPECT_FALSE(windows_launcher_paths("C:\\h", std::nullopt).startup_entry);

  // The profile folder wins over HOME; with neither, there is no home.
  EXPECT_EQ(launcher_home("C:\\profile", "/home/x"), "C:\\profile");
  EXPECT_EQ(launcher_home(std::nullopt, "/home/x"), "/home/x");
  EXPECT_EQ(launcher_home(std::nullopt, std::nullopt), std::nullopt);
}

class LauncherFiles : public ::testing::Test {
 protected:
  // Comparing inodes tells a file left in place apart from one replaced by a new file; a missing
  // file leaves st zeroed and gives 0.
  static ino_t inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  testing::TempDir temp;
  // Members are set in declaration order, so temp exists before root reads its path.
  std::filesystem::path root = temp.path();
  std::filesystem::path home = root / "home";
  std::filesystem::path appdata = root / "appdata";
};

// Without gateway.cmd the call still succeeds, returns no path and creates nothing, not even the
// APPDATA folder.
TEST_F(LauncherFiles, NothingIsWrittenWithoutTheRuntimesCommandFile) {
  auto result = write_hidden_gateway_launcher_in(home, appdata);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_FALSE(std::filesystem::exists(home / ".tessoran" / "gateway-hidden.vbs"));
  EXPECT_FALSE(std::filesystem::exists(appdata));
}

TEST_F(LauncherFiles, WritesBothFilesAndRewritesOnlyWhatDiffers) {
  std::filesystem::create_directories(home / ".tessoran");
  std::ofstream(home / ".tessoran" / "gateway.cmd") << "@echo off\r\n";
  auto launcher = home / ".tessoran" / "gateway-hidden.vbs";
  auto entry = appdata / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" /
               "Tessoran Gateway.cmd";

  auto first = write_hidden_gateway_launcher_in(home, appdata);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, launcher);
  EXPECT_EQ(read_text(launcher),
            hidden_gateway_launcher_text((home / ".tessoran" / "gateway.cmd").string()));
  EXPECT_EQ(read_text(entry), startup_entry_text(launcher.string()));

  // A right launcher is left alone (same file); a changed entry is put back.
  auto launcher_inode = inode(launcher);
  std::ofstream(entry) << "tampered";
  ASSERT_TRUE(write_hidden_gateway_launcher_in(home, appdata));
  // The same inode shows that the launcher, already right, was not rewritten.
  EXPECT_EQ(inode(launcher), launcher_inode);
  EXPECT_EQ(read_text(entry), startup_entry_text(launcher.string()));

  // Without APPDATA the launcher is still kept; no entry is made.
  std::filesystem::remove_all(appdata);
  // The launcher exists from before, so only the missing APPDATA is tested here.
  ASSERT_TRUE(write_hidden_gateway_launcher_in(home, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(appdata));
}

TEST_F(LauncherFiles, AnUnwritableLauncherIsReported) {
  // A directory at the launcher's path makes the write fail; the message gives the path in quotes,
  // then the system's reason.
  std::filesystem::create_directories(home / ".tessoran" / "gateway-hidden.vbs");
  std::ofstream(home / ".tessoran" / "gateway.cmd") << "x";
  auto result = write_hidden_gateway_launcher_in(home, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(),
              ::testing::StartsWith("failed to write hidden gateway launcher '" +
                                    (home / ".tessoran" / "gateway-hidden.vbs").string() + "': "));
}

TEST_F(LauncherFiles, OnWindowsTheProfileFolderDecidesAndSomeHomeIsNeeded) {
  for (const auto& dir : {home, root / "other"}) {
    std::filesystem::create_directories(dir / ".tessoran");
    std::ofstream(dir / ".tessoran" / "gateway.cmd") << "x";
  }
  testing::FakeHost windows("windows");
  // The scoped override makes the code see a Windows host whose variables are read from
  // windows.vars.
  host::ScopedHostForTesting scoped(windows);

  // Both folders hold gateway.cmd, so only the choice of USERPROFILE over HOME keeps the other
  // folder unused.
  windows.vars = {{"USERPROFILE", home.string()}, {"HOME", (root / "other").string()}};
  auto launcher = write_hidden_gateway_launcher();
  ASSERT_TRUE(launcher) << launcher.error();
  EXPECT_EQ(*launcher, home / ".tessoran" / "gateway-hidden.vbs");
  EXPECT_FALSE(std::filesystem::exists(root / "other" / ".tessoran" / "gateway-hidden.vbs"));

  windows.vars.clear();
  // With no variables at all, the call fails instead of returning no path.
  auto no_home = write_hidden_gateway_launcher();
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "failed to resolve Windows home directory");
}

TEST(HiddenGatewayLauncherHere, ThisSystemHasNoLauncher) {
  // The real host running this test is taken to be one without a launcher, so the call succeeds
  // with no path.
  auto result = write_hidden_gateway_launcher();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace studio::runtime
