// The package install commands: the two tables as text, and the POSIX command run for real under
// sh with fake package managers on PATH.

#include "skills/package_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/host.hpp"
#include "skills/fake_tools.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

using ::testing::ElementsAre;

// Checks the two install-command builders against their command templates, and runs the POSIX one
// under a real shell. filled swaps every occurrence of each numbered slot "{i}" for values[i], so
// one row of per-manager package names expands into the exact command text expected. The two table
// tests compare each builder's output with that expansion, and expect no command for a name
// outside the tables. The PosixInstallRun fixture passes the built command to /bin/sh -c with PATH
// set to the fake tools' folders only. The cases then check the calls the fakes log and the
// program files they leave behind.
std::string filled(std::string text, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string slot = "{" + std::to_string(i) + "}";
    for (std::size_t at = text.find(slot); at != std::string::npos; at = text.find(slot)) {
      text.replace(at, slot.size(), values[i]);
    }
  }
  return text;
}

// The command templates as they are specified, with numbered slots.
const std::string kWindowsTemplate =
    "$ErrorActionPreference='Stop'; if (Get-Command winget -ErrorAction SilentlyContinue) { "
    "winget install --id {0} -e --accept-source-agreements --accept-package-agreements; } elseif "
    "(Get-Command choco -ErrorAction SilentlyContinue) { choco install {1} -y; } elseif "
    "(Get-Command scoop -ErrorAction SilentlyContinue) { scoop install {2}; } else { throw "
    "'winget/choco/scoop not found'; }";
// Managers are tried in the order brew, apt-get, dnf, yum, pacman, apk, and the first one found
// wins. dnf and yum share slot {2}, and the three apt-get uses share {1}, so each row needs only
// five values. When sudo is on PATH, each step runs through sudo -n, which never prompts for a
// password.
const std::string kPosixTemplate =
    "if command -v brew >/dev/null 2>&1; then HOMEBREW_NO_AUTO_UPDATE=1 brew install {0}; elif "
    "command -v apt-get >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n "
    "apt-get update && sudo -n apt-get install -y {1}; else apt-get update && apt-get install -y "
    "{1}; fi; elif command -v dnf >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then "
    "sudo -n dnf install -y {2}; else dnf install -y {2}; fi; elif command -v yum >/dev/null "
    "2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n yum install -y {2}; else yum "
    "install -y {2}; fi; elif command -v pacman >/dev/null 2>&1; then if command -v sudo "
    ">/dev/null 2>&1; then sudo -n pacman -Sy --noconfirm {3}; else pacman -Sy --noconfirm {3}; "
    "fi; elif command -v apk >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo "
    "-n apk add --no-cache {4}; else apk add --no-cache {4}; fi; else echo 'no supported package "
    "manager found' >&2; exit 1; fi";

TEST(PackageCommands, WindowsTable) {
  struct Row {
    const char* program;
    std::vector<std::string> packages;  // winget, choco, scoop; empty: no row
  };
  // The expected results show that names are trimmed and matched without regard to case: " Node "
  // and "PYTHON3" both get commands. npm and node map to the same packages. "ripgrep" and "python"
  // are not keys even though they are package names. A name carrying shell syntax, such as "jq; rm
  // -rf /", gets no command at all, so the text is never spliced into a template.
  const Row rows[] = {
      {"jq", {"jqlang.jq", "jq", "jq"}},
      {"rg", {"BurntSushi.ripgrep.MSVC", "ripgrep", "ripgrep"}},
      {"uv", {"astral-sh.uv", "uv", "uv"}},
      {"npm", {"OpenJS.NodeJS.LTS", "nodejs-lts", "nodejs-lts"}},
      {" Node ", {"OpenJS.NodeJS.LTS", "nodejs-lts", "nodejs-lts"}},
      {"ffmpeg", {"Gyan.FFmpeg", "ffmpeg", "ffmpeg"}},
      {"PYTHON3", {"Python.Python.3.12", "python", "python"}},
      {"tmux", {}},
      {"ripgrep", {}},
      {"python", {}},
      {"jq; rm -rf /", {}},
  };
  // An ASSERT inside the loop ends the whole test at the first row whose command is missing, so
  // rows after it are not checked in that run.
  for (const Row& row : rows) {
    auto command = winget_install_command(row.program);
    if (row.packages.empty()) {
      EXPECT_FALSE(command) << row.program;
    } else {
      ASSERT_TRUE(command) << row.program;
      EXPECT_EQ(*command, filled(kWindowsTemplate, row.packages)) << row.program;
    }
  }
}

TEST(PackageCommands, PosixTable) {
  struct Row {
    const char* program;
    std::vector<std::string> packages;  // brew, apt-get, dnf and yum, pacman, apk
  };
  // tmux appears here but not in the Windows table. For python3, brew and pacman take the package
  // python while the others take python3. An empty name gets no command.
  const Row rows[] = {
      {"jq", {"jq", "jq", "jq", "jq", "jq"}},
      {"rg", {"ripgrep", "ripgrep", "ripgrep", "ripgrep", "ripgrep"}},
      {"uv", {"uv", "uv", "uv", "uv", "uv"}},
      {"TMUX", {"tmux", "tmux", "tmux", "tmux", "tmux"}},
      {"npm", {"node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"}},
      {"node", {"node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"}},
      {"ffmpeg", {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg"}},
      {" python3 ", {"python", "python3", "python3", "python", "python3"}},
      {"ripgrep", {}},
      {"python", {}},
      {"", {}},
  };
  for (const Row& row : rows) {
    auto command = posix_install_command(row.program);
    if (row.packages.empty()) {
      EXPECT_FALSE(command) << row.program;
    } else {
      ASSERT_TRUE(command) << row.program;
      EXPECT_EQ(*command, filled(kPosixTemplate, row.packages)) << row.program;
    }
  }
}

// The POSIX command under sh, with only the fake managers of each case on PATH.
class PosixInstallRun : public ::testing::Test {
 protected:
  // The optional is dereferenced without a check, so the program must be one that
  // posix_install_command knows. If the run itself fails, the EXPECT records the error and an
  // empty ProcessOutput comes back, so the caller's checks fail instead of crashing.
  host::ProcessOutput run(const std::string& program, const std::string& path) {
    host::ProcessSpec spec{.program = "/bin/sh", .args = {"-c", *posix_install_command(program)}};
    spec.env.emplace_back("PATH", path);
    auto out = host::native().run(spec);
    EXPECT_TRUE(out) << out.error();
    return out.value_or(host::ProcessOutput{});
  }
};

TEST_F(PosixInstallRun, TheFirstManagerPresentInstallsItsPackages) {
  struct Case {
    std::vector<std::string> managers;
    const char* program;
    std::vector<std::string> calls;
    std::vector<std::string> installed;
  };
  // In the first case brew is listed last yet still wins, because it comes first in the template's
  // order. With sudo present, each apt-get or pacman step shows up twice in the log: once as the
  // sudo call and once as the manager call. Without sudo, apt-get runs directly. yum beats pacman
  // and apk. For python3, pacman's package is python.
  const Case cases[] = {
      {{"apt-get", "dnf", "brew"}, "npm", {"brew install node"}, {"node", "npm"}},
      {{"apt-get", "dnf", "sudo"},
       "npm",
       {"sudo -n apt-get update", "apt-get update", "sudo -n apt-get install -y nodejs npm",
        "apt-get install -y nodejs npm"},
       {"node", "npm"}},
      {{"apt-get"}, "rg", {"apt-get update", "apt-get install -y ripgrep"}, {"rg"}},
      {{"yum", "pacman", "apk"}, "jq", {"yum install -y jq"}, {"jq"}},
      {{"pacman", "apk", "sudo"},
       "python3",
       {"sudo -n pacman -Sy --noconfirm python", "pacman -Sy --noconfirm python"},
       {"python3"}},
      {{"apk"}, "tmux", {"apk add --no-cache tmux"}, {"tmux"}},
  };
  for (const Case& c : cases) {
    // A fresh home and fresh fake tools for each case keep one case's installed files and call log
    // from leaking into the next.
    testing::DoubleHome scope;
    testing::FakeTools tools(scope, c.managers);
    // PATH holds only the fake tools' two folders, so the host's real package managers are never
    // found.
    auto out = run(c.program, tools.pkg_dir() + ":" + tools.tools_dir());
    EXPECT_EQ(out.exit_code, 0u) << c.program << out.stderr_bytes;
    EXPECT_EQ(tools.calls(), c.calls) << c.program;
    // These are program files, not package names: apt-get's "nodejs npm" must leave both node and
    // npm behind.
    for (const std::string& installed : c.installed) {
      EXPECT_TRUE(std::filesystem::exists(tools.pkg_dir() + "/" + installed))
          << c.program << " did not install " << installed;
    }
  }
}

TEST_F(PosixInstallRun, NoManagerAtAll) {
  // With an empty PATH, no command -v check succeeds, so the script reaches its final else branch:
  // the message goes to stderr and the exit code is 1.
  auto out = run("jq", "");  // not even a shell tool: sh's builtins only
  EXPECT_EQ(out.exit_code, 1u);
  EXPECT_EQ(out.stdout_bytes, "");
  EXPECT_EQ(out.stderr_bytes, "no supported package manager found\n");
}

}  // namespace
}  // namespace studio::skills
