/*
 * Tests how free-form system names are folded into the three families windows, macos and linux,
 * which script extension each family gets, and how install scripts are found under a resources
 * folder. Script lookups answer a path only when the file exists, so the second test first builds
 * a scripts tree in a temporary folder.
 */
#include "runtime/target_os.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;

TEST(TargetOs, NormalizesSystemNamesByFamily) {
  struct Case {
    std::optional<std::string_view> text;
    std::string_view expected;
  };
  // An absent name counts as windows and an empty one as linux. Case does not matter, and names
  // such as "darwin-arm64", "Windows_NT" or "win32" still fall into their family. Every name that
  // is not recognised, FreeBSD included, becomes linux.
  const Case cases[] = {
      {std::nullopt, "windows"}, {"", "linux"},
      {"Darwin", "macos"},       {"DARWIN", "macos"},
      {"darwin-arm64", "macos"}, {"Windows", "windows"},
      {"Windows_NT", "windows"}, {"win32", "windows"},
      {"macOS", "macos"},        {"Ubuntu", "linux"},
      {"Debian", "linux"},       {"linux", "linux"},
      {"windows", "windows"},    {"macos", "macos"},
      {"FreeBSD", "linux"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_target_os(c.text), c.expected) << c.text.value_or("<none>");
  }
  // On this machine an absent word is the host's own; a given word follows the same rules.
  EXPECT_EQ(host_target_os(), "linux");
  EXPECT_EQ(normalize_local_target_os(std::nullopt), "linux");
  EXPECT_EQ(normalize_local_target_os("win32"), "windows");
  // script_extension compares against lowercase "windows" exactly, so "Windows" gets "sh":
  // normalize the name before asking.
  EXPECT_EQ(script_extension("windows"), "ps1");
  EXPECT_EQ(script_extension("Windows"), "sh");
  EXPECT_EQ(script_extension("macos"), "sh");
}

TEST(InstallScriptPath, FindsExistingScriptsOnly) {
  testing::TempDir resources;
  fs::path scripts = resources.path() / "scripts";
  // The beos folder and the windows init.sh are decoys: the os word is used unnormalized in the
  // path, and windows looks only for ps1.
  for (const char* file : {"install/linux/init.sh", "install/windows/init.ps1",
                           "install/beos/init.sh", "install/windows/init.sh"}) {
    fs::create_directories((scripts / file).parent_path());
    std::ofstream(scripts / file) << "#!/bin/sh\n";
  }
  // The scripts subfolder is answered only when it exists.
  std::optional<fs::path> dir = script_resources_dir(resources.path());
  ASSERT_EQ(dir, scripts);

  // The path is dir/install/<os>/<name>.<extension>, and nullopt means the file is not there.
  EXPECT_EQ(install_script_path(dir, "linux", "init"), scripts / "install" / "linux" / "init.sh");
  EXPECT_EQ(install_script_path(dir, "windows", "init"),
            scripts / "install" / "windows" / "init.ps1");
  EXPECT_EQ(install_script_path(dir, "beos", "init"), scripts / "install" / "beos" / "init.sh");
  EXPECT_EQ(install_script_path(dir, "linux", "01_check_env"), std::nullopt);
  EXPECT_EQ(install_script_path(dir, "macos", "init"), std::nullopt);
  EXPECT_EQ(install_script_path(std::nullopt, "linux", "init"), std::nullopt);

  // A resource folder without scripts, or none at all: every script is missing.
  testing::TempDir empty;
  EXPECT_EQ(script_resources_dir(empty.path()), std::nullopt);
  EXPECT_EQ(script_resources_dir(std::nullopt), std::nullopt);
  for (const char* name :
       {"init", "05_prepare_runtime", "upgrade_tessoran", "uninstall_tessoran"}) {
    // Every lookup goes through a script_resources_dir result that is nullopt, so every name comes
    // back nullopt.
    EXPECT_EQ(install_script_path(script_resources_dir(empty.path()), "linux", name), std::nullopt);
  }
}

}  // namespace
}  // namespace studio::runtime
