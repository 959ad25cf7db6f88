#pragma once

// A PATH for the local skill tests that holds only what a test puts there: the runtime CLI double,
// the fake package managers (tests/fixtures/fake-pkg) under the names a test chooses, and links to
// a fixed set of basic tools. This machine's own jq, tmux, npm or sudo are never found.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tessoran_double.hpp"

namespace studio::testing {

class FakeTools {
 public:
  // `managers`: the names the fake package manager is linked as ("apt-get", "sudo", ...).
  explicit FakeTools(DoubleHome& home, const std::vector<std::string>& managers = {})
      : home_(home) {
    namespace fs = std::filesystem;
    fs::create_directories(tools_dir());
    fs::create_directories(pkg_dir());
    for (const char* tool :
         {"bash", "sh", "cat", "env", "dirname", "basename", "mkdir", "cp", "chmod", "rm", "ln",
          "printf", "sleep", "sed", "tail", "python3", "node"}) {
      for (const char* dir : {"/usr/bin", "/bin"}) {
        fs::path found = fs::path(dir) / tool;
        if (::access(found.c_str(), X_OK) == 0) {
          fs::create_symlink(found, fs::path(tools_dir()) / tool);
          break;
        }
      }
    }
    for (const std::string& name : managers) {
      link_manager(name);
    }
    home_.env().set("PATH", home_.bin_dir() + ":" + pkg_dir() + ":" + tools_dir());
    home_.env().set("FAKE_PKG_DIR", std::nullopt);
  }

  static std::string fake_pkg() { return std::string(STUDIO_TEST_FIXTURES) + "/fake-pkg/fake-pkg"; }

  void link_manager(const std::string& name) const {
    std::filesystem::create_symlink(fake_pkg(), pkg_dir() + "/" + name);
  }

  std::string tools_dir() const { return home_.home() + "/tools"; }
  // The fake managers' folder; the programs they install land here too.
  std::string pkg_dir() const { return home_.home() + "/pkg"; }
  std::string state_dir() const { return home_.home() + "/.fake-pkg"; }

  // The fake managers' calls, one line each: the name called, then the arguments.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream log(state_dir() + "/calls.log");
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // The fake npm (tests/fixtures/fake-npm) in the managers' folder, with its global prefix in
  // ~/.npm-global, whose bin folder the program searches.
  void link_npm() const {
    std::filesystem::create_symlink(std::string(STUDIO_TEST_FIXTURES) + "/fake-npm/npm",
                                    pkg_dir() + "/npm");
    std::ofstream(home_.home() + "/.npmrc") << "prefix=~/.npm-global\n";
  }

  // The registry CLI double (tests/fixtures/mossket) already on PATH.
  void link_registry_cli() const {
    std::filesystem::create_symlink(std::string(STUDIO_TEST_FIXTURES) + "/mossket",
                                    home_.bin_dir() + "/mossket");
  }

  // The registry CLI double's folder: knobs.json, calls.jsonl, installed.
  std::string mossket_dir() const { return home_.home() + "/.mossket-double"; }

  // Every install fails with `message` on standard error.
  void fail_installs(const std::string& message) const {
    std::filesystem::create_directories(state_dir());
    std::ofstream(state_dir() + "/fail") << message << "\n";
  }

 private:
  DoubleHome& home_;
};

// The runtime CLI double installed the way npm lays out a global package, in <home>/npm: the CLI
// on PATH is a link to lib/node_modules/tessoran/tessoran.mjs (a copy of the double), and dist/
// holds the installer-module stand-in `module` of tests/fixtures/skill-installers under `name`.
inline std::filesystem::path install_double_as_npm_package(
    DoubleHome& home, const std::string& module = "export-t.js",
    const std::string& name = "skills-install-a1b2.js") {
  namespace fs = std::filesystem;
  const fs::path fixtures = STUDIO_TEST_FIXTURES;
  const fs::path root = fs::path(home.home()) / "npm/lib/node_modules/tessoran";
  fs::create_directories(root / "dist");
  fs::copy_file(fixtures / "tessoran", root / "tessoran.mjs");
  std::ofstream(root / "package.json") << R"({"name": "tessoran", "type": "module"})";
  fs::copy_file(fixtures / "skill-installers" / "record.mjs", root / "dist" / "record.mjs");
  if (!module.empty()) {
    fs::copy_file(fixtures / "skill-installers" / module, root / "dist" / name);
  }
  fs::remove(fs::path(home.bin_dir()) / "tessoran");
  fs::create_symlink(root / "tessoran.mjs", fs::path(home.bin_dir()) / "tessoran");
  return root;
}

}  // namespace studio::testing
