#pragma once

// A throw-away home folder for tests that run the runtime CLI double (tests/fixtures/tessoran):
// HOME points at it, PATH holds its bin folder (with the double linked in) before the system
// folders, and the double's scenario and call log live in its .tessoran-double folder. Everything
// is put back and removed when the object goes.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace studio::testing {

// Sets environment variables for a scope and restores their old values (or absence) after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

  // nullopt unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class DoubleHome {
 public:
  // `with_cli`: link the double into the bin folder (false: a home without any runtime CLI).
  explicit DoubleHome(bool with_cli = true);
  ~DoubleHome();
  DoubleHome(const DoubleHome&) = delete;
  DoubleHome& operator=(const DoubleHome&) = delete;

  // The double itself.
  static std::string script();

  const std::string& home() const { return home_; }
  std::string bin_dir() const { return home_ + "/bin"; }
  std::string double_dir() const { return home_ + "/.tessoran-double"; }
  ScopedEnv& env() { return env_; }

  void write_scenario(const nlohmann::json& scenario) const;

  // Every recorded call, oldest first.
  std::vector<nlohmann::json> calls() const;
  // The argument vectors of the recorded calls.
  std::vector<std::vector<std::string>> call_argvs() const;

  // Ends the listener a `gatewayListen` scenario's gateway start left running, if any.
  void stop_gateway_listener() const;

 private:
  std::string home_;
  ScopedEnv env_;
};

}  // namespace studio::testing
