/*
 * Creates per-test temporary folders and removes them on destruction, and provides small file
 * helpers for setting them up and inspecting them. Failures to create a folder or to stat a file
 * are reported as gtest failures, not thrown.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/test_records.hpp"

namespace studio::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/studio-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so `pattern` becomes the created folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // keep_logs_of runs before anything is removed.
  keep_logs_of(path_);
  std::error_code ignored;
  // A test may have taken the owner's rights away from something inside.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Errors are collected into `ignored`, so the destructor does not throw.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path());
  }
  // trunc drops any earlier content, and binary mode writes the bytes unchanged.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator order is unspecified, hence the sort. The iterator throws when the folder
  // is missing.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::filesystem::path& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
  // 07777 keeps the permission, setuid, setgid and sticky bits; for example, 0100644 gives 0644.
  return status.st_mode & 07777;
}

}  // namespace studio::testing
