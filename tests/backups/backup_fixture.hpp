#pragma once

// What the backup tests share: throw-away folders, a host whose home, temporary folder and system
// word a test chooses, archives made with the real tar, and an App over chosen folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "host/host.hpp"

namespace studio::backups::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/backups-test-XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The real host with chosen variables (nullopt: not set) and system word.
class ChosenHost final : public host::Host {
 public:
  std::string_view system_word() const override {
    return word ? std::string_view(*word) : host::native().system_word();
  }
  std::optional<std::string> env(std::string_view name) const override {
    if (auto chosen = vars.find(std::string(name)); chosen != vars.end()) {
      return chosen->second;
    }
    return host::native().env(name);
  }
  bool exists(const std::string& path) const override { return host::native().exists(path); }
  bool is_executable_file(const std::string& path) const override {
    return host::native().is_executable_file(path);
  }
  std::optional<std::string> resolve(const std::string& path) const override {
    return host::native().resolve(path);
  }
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) const override {
    programs.push_back(spec.program);
    if (!start_error.empty()) {
      return fail(start_error);
    }
    auto ran = host::native().run(spec);
    stopped.push_back(ran && ran->stopped);
    return ran;
  }

  std::optional<std::string> word;
  std::map<std::string, std::optional<std::string>> vars;
  // When set, no child starts: each fails with this text.
  std::string start_error;
  // Each child's program, and whether its stop_when ended it, in order.
  mutable std::vector<std::string> programs;
  mutable std::vector<bool> stopped;
};

// Runs tar with `args` in `dir`; the test fails when tar does.
inline void run_tar(const fs::path& dir, std::vector<std::string> args) {
  host::ProcessSpec spec{.program = "tar", .args = std::move(args), .working_dir = dir.string()};
  auto ran = host::native().run(spec);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_EQ(ran->exit_code, 0u) << ran->stderr_bytes;
}

// A gzip-compressed archive at `archive` of the files given as (member path, content), in order.
inline void make_archive(const fs::path& archive,
                         const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir staging;
  fs::create_directories(archive.parent_path());
  std::vector<std::string> args{"-czf", archive.string(), "--"};
  for (const auto& [member, content] : members) {
    write_text(staging.path() / member, content);
    args.push_back(member);
  }
  run_tar(staging.path(), args);
}

// An App whose data folder and resource folder are the given ones.
inline App app_with(const fs::path& data, std::optional<fs::path> resources = std::nullopt) {
  AppParts parts;
  parts.app_data_dir = data;
  if (resources) {
    parts.resource_dir = [dir = *resources]() -> Result<fs::path> { return dir; };
  } else {
    parts.resource_dir = []() -> Result<fs::path> { return fs::path(STUDIO_SOURCE_TREE); };
  }
  return App(std::move(parts));
}

}  // namespace studio::backups::testing
