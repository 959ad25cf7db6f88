#pragma once

// A host for tests, put in place with host::ScopedHostForTesting. Out of the box it answers
// everything as this machine's real host (host::native()) does; each part can be replaced on its
// own: the system word, environment variables, the home and temporary folders, the files the
// program locators see, and the children it starts. FakeHost("windows") is a host made of tables
// only, for the decisions (which folder, which file, which command text) where a real file system
// or process is not the point, and for the Windows rules on this machine.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace studio::testing {

class FakeHost : public host::Host {
 public:
  // Forwards everything to host::native().
  FakeHost() = default;
  // Tables only: system word `word`, no variables but `vars`, no files but `files` and `links`,
  // and every child answered with `answer` (or refused with `start_error`) without starting it.
  explicit FakeHost(std::string word);

  std::string_view system_word() const override;
  std::optional<std::string> env(std::string_view name) const override;
  std::optional<std::filesystem::path> home_dir() const override;
  std::filesystem::path temp_dir() const override;
  bool exists(const std::string& path) const override;
  bool is_executable_file(const std::string& path) const override;
  std::optional<std::string> resolve(const std::string& path) const override;
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) const override;
  Result<void> start_detached(const host::ProcessSpec& spec) const override;

  // The system word; this machine's when absent.
  std::optional<std::string> word;

  // Variables this host answers itself (nullopt: not set); the others come from this process's
  // environment unless `inherit_env` is false.
  std::map<std::string, std::optional<std::string>> vars;
  bool inherit_env = true;

  // The home and temporary folders; when absent, the Host rules on the variables above.
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> temp;

  // With `file_tables`, the files that exist (executable unless listed in `not_executable`) and
  // the links (path -> what it resolves to); otherwise the real file system.
  bool file_tables = false;
  std::set<std::string> files;
  std::set<std::string> not_executable;
  std::map<std::string, std::string> links;

  // Without `forward_processes`, children are not started: `start_error` refuses them, else
  // `answer` is what they gave. With it, they run for real, with `drain_limit` in place of the
  // spec's own when given.
  bool forward_processes = true;
  host::ProcessOutput answer;
  std::string start_error;
  std::optional<std::chrono::milliseconds> drain_limit;

  // Every child asked for (run or detached), oldest first. Read it once the runs are over.
  mutable std::vector<host::ProcessSpec> runs;

 private:
  void record(const host::ProcessSpec& spec) const;
  std::shared_ptr<std::mutex> runs_lock_ = std::make_shared<std::mutex>();
};

}  // namespace studio::testing
