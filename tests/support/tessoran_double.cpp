/*
 * Builds a temporary home for the runtime CLI double and points the process environment at it
 * through ScopedEnv. ScopedEnv saves each variable's value from the first time it is set and
 * restores all of them on destruction. DoubleHome resets the located-binary caches when it starts
 * and when it ends, so lookups see the changed PATH and HOME. It also reads the double's call log
 * and state file back as JSON.
 */
#include "support/tessoran_double.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "runtime/program_location.hpp"

namespace studio::testing {

ScopedEnv::~ScopedEnv() {
  // A saved nullopt means the variable was absent, so it is unset again.
  for (auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first set of a name saves anything, so the value restored is the one from before the
  // scope, not an intermediate one.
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

DoubleHome::DoubleHome(bool with_cli) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tessoran-studio-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  home_ = pattern;
  std::filesystem::create_directories(bin_dir());
  std::filesystem::create_directories(double_dir());
  if (with_cli) {
    // The link is named tessoran in the bin folder that PATH lists first, so a PATH lookup finds
    // the fixture script.
    std::filesystem::create_symlink(script(), bin_dir() + "/tessoran");
  }
  env_.set("HOME", home_);
  env_.set("PATH", bin_dir() + ":/usr/bin:/bin");
  // Both variables are unset so that values from the outer environment do not reach the code under
  // test.
  env_.set("NVM_BIN", std::nullopt);
  env_.set("TESSORAN_DOUBLE_DIR", std::nullopt);
  // Locations cached under the old PATH and HOME would be stale.
  runtime::reset_located_binary_caches_for_testing();
}

DoubleHome::~DoubleHome() {
  // The listener is stopped before the home is removed, because its pid is read from the state
  // file inside it.
  stop_gateway_listener();
  runtime::reset_located_binary_caches_for_testing();
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

std::string DoubleHome::script() {
  return STUDIO_TEST_FIXTURES "/tessoran";
}

void DoubleHome::write_scenario(const nlohmann::json& scenario) const {
  std::ofstream(double_dir() + "/scenario.json") << scenario.dump(2);
}

std::vector<nlohmann::json> DoubleHome::calls() const {
  std::vector<nlohmann::json> entries;
  std::ifstream log(double_dir() + "/calls.jsonl");
  for (std::string line; std::getline(log, line);) {
    // Blank lines are skipped, but a malformed line still makes parse throw.
    if (!line.empty()) {
      entries.push_back(nlohmann::json::parse(line));
    }
  }
  return entries;
}

std::vector<std::vector<std::string>> DoubleHome::call_argvs() const {
  std::vector<std::vector<std::string>> argvs;
  for (const auto& entry : calls()) {
    argvs.push_back(entry.at("argv").get<std::vector<std::string>>());
  }
  return argvs;
}

void DoubleHome::stop_gateway_listener() const {
  std::ifstream in(double_dir() + "/state.json");
  auto state = nlohmann::json::parse(in, nullptr, false);
  if (state.is_discarded()) {
    return;
  }
  // A missing /gateway/listenerPid gives 0, so no signal is sent.
  auto pid = state.value(nlohmann::json::json_pointer("/gateway/listenerPid"), 0);
  if (pid > 0) {
    ::kill(pid, SIGTERM);
  }
}

}  // namespace studio::testing
