#pragma once

// A throw-away home folder for tests that run the runtime CLI double (tests/fixtures/tessoran):
// HOME points at it, PATH holds its bin folder (with the double linked in) before the system
// folders, and the double's scenario and call log live in its .tessoran-double folder. Everything
// is put back and removed when the object goes.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/program_location.hpp"

namespace studio::testing {

// Sets environment variables for a scope and restores their old values (or absence) after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class DoubleHome {
 public:
  // `with_cli`: link the double into the bin folder (false: a home without any runtime CLI).
  explicit DoubleHome(bool with_cli = true) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessoran-studio-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    home_ = pattern;
    std::filesystem::create_directories(bin_dir());
    std::filesystem::create_directories(double_dir());
    if (with_cli) {
      std::filesystem::create_symlink(script(), bin_dir() + "/tessoran");
    }
    env_.set("HOME", home_);
    env_.set("PATH", bin_dir() + ":/usr/bin:/bin");
    env_.set("NVM_BIN", std::nullopt);
    env_.set("TESSORAN_DOUBLE_DIR", std::nullopt);
    runtime::reset_located_binary_caches_for_testing();
  }

  ~DoubleHome() {
    stop_gateway_listener();
    runtime::reset_located_binary_caches_for_testing();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  static std::string script() { return std::string(STUDIO_TEST_FIXTURES) + "/tessoran"; }

  const std::string& home() const { return home_; }
  std::string bin_dir() const { return home_ + "/bin"; }
  std::string double_dir() const { return home_ + "/.tessoran-double"; }
  ScopedEnv& env() { return env_; }

  void write_scenario(const nlohmann::json& scenario) const {
    std::ofstream(double_dir() + "/scenario.json") << scenario.dump(2);
  }

  // Every recorded call, oldest first.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> entries;
    std::ifstream log(double_dir() + "/calls.jsonl");
    for (std::string line; std::getline(log, line);) {
      if (!line.empty()) {
        entries.push_back(nlohmann::json::parse(line));
      }
    }
    return entries;
  }

  // Ends the listener a `gatewayListen` scenario's gateway start left running, if any.
  void stop_gateway_listener() const {
    std::ifstream in(double_dir() + "/state.json");
    auto state = nlohmann::json::parse(in, nullptr, false);
    if (state.is_discarded()) {
      return;
    }
    auto pid = state.value(nlohmann::json::json_pointer("/gateway/listenerPid"), 0);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
    }
  }

  std::vector<std::vector<std::string>> call_argvs() const {
    std::vector<std::vector<std::string>> argvs;
    for (const auto& entry : calls()) {
      argvs.push_back(entry.at("argv").get<std::vector<std::string>>());
    }
    return argvs;
  }

 private:
  std::string home_;
  ScopedEnv env_;
};

}  // namespace studio::testing
