#pragma once

// Throw-away folders and the few file operations tests use to set up and inspect them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace studio::testing {

// A fresh private folder in the temporary folder ($TMPDIR, else /tmp), removed with everything in
// it when the object goes (its *.log files kept for the secret scan first).
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

// Replaces the file with `bytes`, making the missing parent folders first.
void write_text(const std::filesystem::path& file, std::string_view bytes);

// The names of the entries of the folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// The permission bits of the file (links followed); a test failure when it cannot be queried.
unsigned mode_of(const std::filesystem::path& file);

}  // namespace studio::testing
