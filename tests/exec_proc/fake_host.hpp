#pragma once

// A host made of tables: environment, files and links, and canned answers for children. For
// tests of decisions (which folder, which file, which command text) where a real file system or
// process is not the point, and for the Windows rules on this machine.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace studio::exec::testing {

class FakeHost : public Host {
 public:
  explicit FakeHost(std::string word) : word_(std::move(word)) {}

  std::string_view system_word() const override { return word_; }
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  }
  bool exists(const std::string& path) const override {
    return files.contains(path) || links.contains(path);
  }
  bool is_executable_file(const std::string& path) const override {
    return exists(path) && !not_executable.contains(path);
  }
  std::optional<std::string> resolve(const std::string& path) const override {
    auto it = links.find(path);
    if (it != links.end()) {
      return it->second;
    }
    return exists(path) ? std::optional(path) : std::nullopt;
  }
  Result<ProcessOutput> run(const ProcessSpec& spec) const override {
    runs.push_back(spec);
    if (!start_error.empty()) {
      return fail(start_error);
    }
    return answer;
  }

  std::map<std::string, std::string> vars;
  std::set<std::string> files;
  std::set<std::string> not_executable;
  std::map<std::string, std::string> links;  // path -> what it resolves to
  ProcessOutput answer;
  std::string start_error;
  mutable std::vector<ProcessSpec> runs;

 private:
  std::string word_;
};

}  // namespace studio::exec::testing
