#include "runtime/local_runtime.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "host/files.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/config_document.hpp"
#include "runtime/config_write.hpp"
#include "runtime/gateway_config.hpp"
#include "runtime/gateway_launcher.hpp"
#include "runtime/gateway_probe.hpp"
#include "runtime/local_runners.hpp"

namespace studio::runtime {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 3;
constexpr std::chrono::milliseconds kAttemptPause{700};
constexpr std::string_view kSeedContent = "{}\n";

bool status_readable(const fs::path& path) {
  return host::file_status(path).has_value();
}

// Creates the runtime folder and an empty document when there is none. Failures are left for the
// normalisation (which then finds no file) and the gateway steps to meet.
bool seed_config(const fs::path& config_path) {
  (void)ensure_config_dir(config_path.parent_path());
  if (status_readable(config_path)) {
    return false;
  }
  return host::replace_file_atomically(config_path, kSeedContent).has_value();
}

// Removes the onboarding keys and writes the gateway defaults. The file is rewritten only when
// that changed something, so a file already in shape keeps its comments and JSON5 forms. A
// rewrite drops them, so a file this run did not create is first copied to a backup beside it.
Result<void> normalize_local_config(const fs::path& config_path, bool seeded_now) {
  ConfigWriteRule rule = kPreparationWriteRule;
  if (seeded_now) {
    rule.backup = ConfigWriteRule::Backup::none;
  }
  auto written = write_local_config_file(
      config_path,
      infallible_edit([](TessoranConfig& config) { normalize_config_document(config); }), rule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  return {};
}

bool status_reports_reachable() {
  auto output = runtime::run_local_tessoran_cli({"status", "--all", "--json"});
  if (!output) {
    return false;
  }
  auto document = runtime::parse_cli_json_output(*output);
  if (!document) {
    return false;
  }
  const auto pointer = nlohmann::json::json_pointer("/gateway/reachable");
  return document->contains(pointer) && document->at(pointer) == true;
}

std::string attempt_failure(int attempt, std::string_view kind, std::string_view error) {
  return "gateway start attempt " + std::to_string(attempt) + std::string(kind) +
         " failed: " + std::string(error);
}

// One start attempt: the start, a second try, and `tessoran start` before a third. The text of the
// last try that failed, if the last try failed.
std::optional<std::string> start_with_retries(int attempt) {
  auto first = start_hidden_gateway();
  if (first) {
    return std::nullopt;
  }
  std::optional<std::string> failure = attempt_failure(attempt, "", first.error());
  auto second = start_hidden_gateway();
  if (second) {
    return failure;
  }
  failure = attempt_failure(attempt, " retry", second.error());
  (void)runtime::run_local_tessoran_cli({"start"});
  auto third = start_hidden_gateway();
  if (!third) {
    failure = attempt_failure(attempt, " fallback", third.error());
  }
  return failure;
}

}  // namespace

Result<void> ensure_local_runtime(bool ensure_gateway) {
  if (!ensure_gateway) {
    return {};
  }
  if (auto home = runtime::local_home_dir()) {
    auto config_path = runtime::config_path_in(*home);
    bool seeded_now = seed_config(config_path);
    if (auto normalized = normalize_local_config(config_path, seeded_now); !normalized) {
      return normalized;
    }
  }
  (void)write_hidden_gateway_launcher();

  if (check_local_gateway_running()) {
    return {};
  }
  (void)runtime::run_local_tessoran_cli({"doctor", "--repair", "--non-interactive", "--yes"});

  std::optional<std::string> last_failure;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    if (auto failure = start_with_retries(attempt)) {
      last_failure = std::move(failure);
    }
    if (check_local_gateway_running() || status_reports_reachable() ||
        check_local_gateway_running()) {
      return {};
    }
    std::this_thread::sleep_for(kAttemptPause);
  }
  if (last_failure) {
    return fail(std::move(*last_failure));
  }
  return fail("failed to start Tessoran gateway. gateway remains unreachable after retries");
}

}  // namespace studio::runtime
