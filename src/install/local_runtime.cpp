#include "install/local_runtime.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "common/utf8.hpp"
#include "exec/cli_output.hpp"
#include "exec/config_file.hpp"
#include "exec/local_runners.hpp"
#include "install/gateway_config.hpp"
#include "install/gateway_launcher.hpp"
#include "install/gateway_probe.hpp"

namespace studio::install {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 3;
constexpr std::chrono::milliseconds kAttemptPause{700};
constexpr std::string_view kSeedContent = "{}\n";

bool status_readable(const fs::path& path) {
  std::error_code error;
  (void)fs::status(path, error);
  return !error;
}

Result<std::string> read_config_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail(std::error_code(errno, std::system_category()).message());
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return fail(std::error_code(errno, std::system_category()).message());
  }
  std::string bytes = text.str();
  if (utf8_lossy(bytes) != bytes) {
    return fail("file is not valid UTF-8");
  }
  return bytes;
}

// Creates the runtime folder and an empty document when there is none. Failures are left for the
// normalisation (which then finds no file) and the gateway steps to meet.
bool seed_config(const fs::path& config_path) {
  (void)exec::ensure_config_dir(config_path.parent_path());
  if (status_readable(config_path)) {
    return false;
  }
  return exec::replace_file_atomically(config_path, kSeedContent).has_value();
}

// Removes the onboarding keys and writes the gateway defaults. The file is rewritten only when
// that changed something, so a file already in shape keeps its comments and JSON5 forms. A
// rewrite drops them, so a file this run did not create is first copied to a backup beside it.
Result<void> normalize_local_config(const fs::path& config_path, bool seeded_now) {
  if (!status_readable(config_path)) {
    return {};
  }
  auto lock = exec::config_write_lock();
  auto text = read_config_text(config_path);
  if (!text) {
    return fail("failed to read config '" + config_path.string() + "': " + text.error());
  }
  auto config = parse_config_document(*text);
  if (!config) {
    return fail(config_parse_error(config_path.string(), config.error()));
  }
  if (!normalize_config_document(*config)) {
    return {};
  }
  auto serialized = serialize_config_document(*config);
  if (!serialized) {
    return fail("failed to serialize config '" + config_path.string() + "': " + serialized.error());
  }
  if (!seeded_now) {
    auto backup = exec::backup_config_file(config_path);
    if (!backup) {
      return fail(
          exec::config_backup_error(config_path, backup.error().backup_path, backup.error().error));
    }
  }
  if (auto written = exec::replace_file_atomically(config_path, *serialized + "\n"); !written) {
    return fail(exec::config_write_error(config_path, written.error()));
  }
  return {};
}

bool status_reports_reachable() {
  auto output = exec::run_local_tessoran_cli({"status", "--all", "--json"});
  if (!output) {
    return false;
  }
  auto document = exec::parse_cli_json_output(*output);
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
  (void)exec::run_local_tessoran_cli({"start"});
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
  if (auto home = exec::local_home_dir()) {
    auto config_path = exec::config_path_in(*home);
    bool seeded_now = seed_config(config_path);
    if (auto normalized = normalize_local_config(config_path, seeded_now); !normalized) {
      return normalized;
    }
  }
  (void)write_hidden_gateway_launcher();

  if (check_local_gateway_running()) {
    return {};
  }
  (void)exec::run_local_tessoran_cli({"doctor", "--repair", "--non-interactive", "--yes"});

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

}  // namespace studio::install
