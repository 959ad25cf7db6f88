/*
 * Gathers, for the reports, this machine's configuration path as text, whether it existed, and its
 * parsed document.
 */
#include "config/local_config_reading.hpp"

#include <system_error>

#include "common/utf8.hpp"

namespace studio::config {

Result<LocalConfigReading> read_local_config_for_report() {
  auto path = runtime::local_config_path();
  if (!path) {
    return fail(std::move(path.error()));
  }
  // An error while checking existence is dropped and reads as not existing.
  std::error_code ignored;
  const bool exists = std::filesystem::exists(*path, ignored);
  auto config = runtime::read_local_config(*path);
  if (!config) {
    return fail(std::move(config.error()));
  }
  return LocalConfigReading{utf8_lossy(path->string()), exists, std::move(*config)};
}

}  // namespace studio::config
