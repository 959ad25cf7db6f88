/*
 * Turns a host system reading into the display texts of the machine card, with sizes in binary
 * units and "Unknown" for any missing value. get_local_system_info reads this machine through the
 * host layer and hands the reading to describe_system.
 */
#include "dashboard/system_card.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "dashboard/machine_health.hpp"
#include "host/host.hpp"

namespace studio::dashboard {

namespace {

constexpr std::string_view kUnknown = "Unknown";

std::string text_or_unknown(const std::optional<std::string>& text) {
  // Blank or whitespace-only text counts as missing, but text that passes is returned untrimmed.
  if (text && !trim_white_space(*text).empty()) {
    return *text;
  }
  return std::string(kUnknown);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
  double value = static_cast<double>(bytes);
  // Example: 17,179,869,184 bytes (16 × 2^30) gives "16.0 GB", and exactly 2^40 bytes gives "1.0
  // TB".
  if (bytes < kTiB) {
    return fmt::format("{:.1f} GB", value / static_cast<double>(kGiB));
  }
  return fmt::format("{:.1f} TB", value / static_cast<double>(kTiB));
}

records::LocalSystemInfoResponse describe_system(const host::SystemReading& reading) {
  records::LocalSystemInfoResponse info;
  info.computer_name = text_or_unknown(reading.host_name);
  info.operating_system = reading.os_long_version && !reading.os_long_version->empty()
                              ? *reading.os_long_version
                              : text_or_unknown(reading.os_name);
  // A count of zero is treated as no reading, so the brand is dropped as well. With 8 processors
  // and a blank brand, the text is "8 logical cores".
  if (reading.logical_processors == 0) {
    info.cpu = kUnknown;
  } else {
    std::string_view brand = trim_white_space(reading.processor_brand);
    std::string count = std::to_string(reading.logical_processors);
    info.cpu = brand.empty() ? count + " logical cores"
                             : std::string(brand) + " (" + count + " logical cores)";
  }
  // Only the total is checked. A zero available amount still prints as "0.0 GB available".
  info.memory = reading.memory_total_bytes == 0
                    ? std::string(kUnknown)
                    : size_text(reading.memory_total_bytes) + " total / " +
                          size_text(reading.memory_available_bytes) + " available";
  // Without a chosen disk, the whole storage text is "Unknown" rather than partial figures.
  const host::DiskReading* disk = find_local_system_disk(reading.disks);
  info.available_storage =
      disk ? size_text(disk->available_bytes) + " free / " + size_text(disk->total_bytes) + " total"
           : std::string(kUnknown);
  return info;
}

records::LocalSystemInfoResponse get_local_system_info() {
  return describe_system(host::current().read_system(host::ProcessorSample::skip));
}

}  // namespace studio::dashboard
