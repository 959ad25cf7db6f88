// This machine's card: size texts, the fallbacks to "Unknown", and the command on the real host.

#include "dashboard/system_card.hpp"

#include <gtest/gtest.h>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "host/host.hpp"
#include "records/record.hpp"
#include "support/fake_host.hpp"

namespace studio::dashboard {
namespace {

// Checks the system card built from a host::SystemReading: the byte-size text, describe_system's
// strings with their "Unknown" fallbacks, and the get_local_system_info command run through the
// application dispatcher on the real host. The reading tests install a FakeHost through
// ScopedHostForTesting, which fixes the platform describe_system sees.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

TEST(SystemCard, SizeTextSwitchesToTerabytesAtTwoToTheForty) {
  // GB and TB here are binary units. kGiB / 20 is 0.05 GB, so one byte below rounds to 0.0 and one
  // above to 0.1. kTiB - 1 still prints "1024.0 GB" because the unit switch tests bytes, not the
  // rounded text. The largest uint64 is just under 2^24 TiB and prints 16777216.0 TB without
  // overflow.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0 GB"},
      {kGiB / 20 - 1, "0.0 GB"},
      {kGiB / 20 + 1, "0.1 GB"},
      {16 * kGiB, "16.0 GB"},
      {8 * kGiB + kGiB / 2, "8.5 GB"},
      {kTiB - 1, "1024.0 GB"},
      {kTiB, "1.0 TB"},
      {3 * kTiB + kTiB / 3, "3.3 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"},
  };
  for (auto [bytes, expected] : cases) {
    EXPECT_EQ(size_text(bytes), expected) << bytes;
  }
}

TEST(SystemCard, DescribesAWholeReading) {
  testing::FakeHost fake("windows");  // SystemDrive unset: "C:" is sought
  host::ScopedHostForTesting scope(fake);
  // Storage comes from the "c:\" entry even in lower case, with 512.0 GB free of 1.0 TB; the E:
  // drive is ignored. The brand is trimmed and the logical core count is appended to it.
  host::SystemReading reading{.memory_total_bytes = 16 * kGiB,
                              .memory_available_bytes = 8 * kGiB + kGiB / 2,
                              .disks = {{"E:\\", kTiB, 1}, {"c:\\", kTiB, kTiB / 2}},
                              .logical_processors = 8,
                              .processor_brand = "  Example CPU 3000 ",
                              .host_name = "desk",
                              .os_long_version = "Example OS 11 Pro",
                              .os_name = "Windows"};
  // The record is written with camelCase keys in this order.
  EXPECT_EQ(records::write(describe_system(reading)),
            R"j({"computerName":"desk","operatingSystem":"Example OS 11 Pro",)j"
            R"j("cpu":"Example CPU 3000 (8 logical cores)",)j"
            R"j("memory":"16.0 GB total / 8.5 GB available",)j"
            R"j("availableStorage":"512.0 GB free / 1.0 TB total"})j");
}

TEST(SystemCard, FallbacksWhenTheReadingLacksValues) {
  testing::FakeHost fake("linux");
  host::ScopedHostForTesting scope(fake);
  // A default-constructed reading has nothing to describe, so every field falls back.
  host::SystemReading empty;
  auto info = describe_system(empty);
  EXPECT_EQ(info.computer_name, "Unknown");
  EXPECT_EQ(info.operating_system, "Unknown");
  EXPECT_EQ(info.cpu, "Unknown");
  EXPECT_EQ(info.memory, "Unknown");
  EXPECT_EQ(info.available_storage, "Unknown");

  // A blank brand leaves just the core count, os_name stands in when there is no long version, and
  // a zero-sized disk still reports 0.0 GB rather than "Unknown".
  host::SystemReading partial{.disks = {{"/", 0, 0}},
                              .logical_processors = 8,
                              .processor_brand = "   ",
                              .os_name = "Linux"};
  info = describe_system(partial);
  EXPECT_EQ(info.operating_system, "Linux");
  EXPECT_EQ(info.cpu, "8 logical cores");
  EXPECT_EQ(info.available_storage, "0.0 GB free / 0.0 GB total");
}

TEST(SystemCard, CommandDescribesThisMachineWithoutUnknowns) {
  auto answer = studio::testing::call(commands::application_dispatcher(), "get_local_system_info",
                                      nlohmann::json::object());
  ASSERT_TRUE(answer.ok) << answer.json;
  auto card = nlohmann::json::parse(answer.json);
  // On the real host each of the five card fields must be filled from a real reading.
  for (const char* key : {"computerName", "operatingSystem", "cpu", "memory", "availableStorage"}) {
    EXPECT_NE(card.at(key), "Unknown") << key;
  }
}

}  // namespace
}  // namespace studio::dashboard
