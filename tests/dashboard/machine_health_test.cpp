// The machine health gauges: rounding, the system disk choice, the probe's parser and how a probe
// run is judged, and the probe text itself run by bash.

#include "dashboard/machine_health.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::dashboard {
namespace {

using host::DiskReading;

// Covers the health arithmetic and the probe pieces: percent rounding and clamping,
// used-from-available percentages, the system disk choice, parsing LABEL=value probe lines, and
// judging a probe run into figures plus an accumulated error. collect_local_system_health combines
// these from a FakeHost reading installed through ScopedHostForTesting. The probe script is also
// run by the local bash, with the real /proc or with a substitute proc root, so those tests need
// bash on the test machine. The last test reads the same figures through the application
// dispatcher as a JSON record.
TEST(MachineHealth, WholePercentRoundsHalvesAwayAndClamps) {
  // Halves round away from zero (12.5 gives 13, 99.5 gives 100). NaN and negatives give 0, and
  // anything past 100, infinity included, gives 100.
  const std::pair<double, int> cases[] = {
      {0.0, 0},    {12.49, 12},       {12.5, 13},
      {99.5, 100}, {150.0, 100},      {-5.0, 0},
      {-0.4, 0},   {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 100}};
  for (auto [value, expected] : cases) {
    EXPECT_EQ(whole_percent(value), expected) << value;
  }
}

// The arguments are total then available, and used is total minus available: (200, 100) gives
// 100/200 = 50. A zero total gives 0 instead of dividing by zero, and available beyond total gives
// 0 instead of a negative.
TEST(MachineHealth, UsedPercentOfTotals) {
  EXPECT_EQ(used_percent(0, 0), 0);
  EXPECT_EQ(used_percent(0, 5), 0);
  EXPECT_EQ(used_percent(200, 100), 50);
  EXPECT_EQ(used_percent(200, 1), 100);  // 99.5 rounds up
  EXPECT_EQ(used_percent(100, 500), 0);  // more available than total
  // Byte counts beyond what a double holds exactly still give a sane figure.
  EXPECT_EQ(used_percent(std::numeric_limits<std::uint64_t>::max(), 0), 100);
}

// On windows the SystemDrive value picks the disk whose mount point begins with it,
// case-insensitively. An unset or undecodable value seeks C:, and no match falls back to the first
// disk. On linux "/" is taken regardless of the drive value, then the first disk. An empty list
// gives nullptr.
TEST(MachineHealth, SystemDiskChoice) {
  const std::vector<DiskReading> windows = {{"C:\\", 100, 50}, {"d:\\", 100, 10}};
  const std::vector<DiskReading> linux_disks = {{"/boot", 100, 90}, {"/", 100, 25}};
  struct Case {
    const char* name;
    const std::vector<DiskReading>* disks;
    std::string_view word;
    std::optional<std::string> drive;
    const char* expected;  // nullptr: no disk
  };
  const std::vector<DiskReading> none;
  const Case cases[] = {
      {"drive unset seeks C:", &windows, "windows", std::nullopt, "C:\\"},
      {"case ignored", &windows, "windows", "D:", "d:\\"},
      {"invalid UTF-8 falls back to C:", &windows, "windows", "\xff", "C:\\"},
      {"no match takes the first", &windows, "windows", "E:", "C:\\"},
      {"linux takes the root", &linux_disks, "linux", std::nullopt, "/"},
      {"linux ignores SystemDrive", &linux_disks, "linux", "/boot", "/"},
      {"linux without root takes the first", &windows, "linux", std::nullopt, "C:\\"},
      {"no disks", &none, "windows", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    // The returned pointer points into the vector that was passed in, so it stays valid only as
    // long as that vector does.
    const DiskReading* disk = choose_system_disk(*c.disks, c.word, c.drive);
    if (c.expected == nullptr) {
      EXPECT_EQ(disk, nullptr) << c.name;
    } else {
      ASSERT_NE(disk, nullptr) << c.name;
      EXPECT_EQ(disk->mount_point, c.expected) << c.name;
    }
  }
}

TEST(MachineHealth, LocalHealthFromTheHostReading) {
  testing::FakeHost fake("windows");
  fake.vars["SystemDrive"] = "D:";
  fake.system_reading = host::SystemReading{.processor_usage = 37.5,
                                            .memory_total_bytes = 1000,
                                            .memory_available_bytes = 250,
                                            .disks = {{"C:\\", 100, 90}, {"d:\\", 100, 13}}};
  host::ScopedHostForTesting scope(fake);
  auto health = collect_local_system_health();
  EXPECT_EQ(health.cpu_usage, 38);
  EXPECT_EQ(health.ram_usage, 75);
  EXPECT_EQ(health.disk_usage, 87);
  EXPECT_EQ(health.source_error, std::nullopt);

  // A reading with a NaN processor value, zero memory totals and no disks gives zeros everywhere
  // instead of failing.
  fake.system_reading = host::SystemReading{.processor_usage = std::nan("")};
  host::ScopedHostForTesting empty(fake);
  health = collect_local_system_health();
  EXPECT_EQ(health.cpu_usage, 0);
  EXPECT_EQ(health.ram_usage, 0);
  EXPECT_EQ(health.disk_usage, 0);
}

// Values are clamped to 0..100 and a leading '+' is accepted. Leading spaces before the label and
// spaces after '=' are allowed, and a trailing CR is tolerated. A non-numeric or overflowing value
// is skipped in favour of a later line with the same label. A longer label such as CPUS does not
// match CPU, and a missing label gives nullopt.
TEST(MachineHealth, ProbeOutputParser) {
  struct Case {
    const char* text;
    const char* label;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"CPU=12\nRAM=45\nDISK=87\n", "CPU", 12},
      {"CPU=12\nRAM=45\nDISK=87\n", "RAM", 45},
      {"CPU=12\r\nRAM=45\r\nDISK=87\r\n", "DISK", 87},
      {"CPU=150\n", "CPU", 100},
      {"CPU=-5\n", "CPU", 0},
      {"CPU=+7\n", "CPU", 7},
      {"CPU=abc\nRAM=1\nCPU=7\n", "CPU", 7},
      {"  CPU = 9  \n", "CPU", std::nullopt},  // the label must be followed by "=" at once
      {"  CPU= 9  \n", "CPU", 9},
      {"CPU=99999999999999999999\nCPU=3\n", "CPU", 3},  // overflow is passed over
      {"CPU=+-3\n", "CPU", std::nullopt},
      {"CPUS=5\nCPU=4\n", "CPU", 4},
      // What a login profile prints comes first and does not disturb the figures.
      {"Welcome to host\nLast login: CPU=busy\nCPU=21\nRAM=30\nDISK=40\n", "CPU", 21},
      {"CPU=12\nRAM=45\n", "DISK", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = parse_remote_health_output(c.text, c.label);
    // The parsed value is converted to optional<int> so each case can compare against a plain int
    // or nullopt.
    EXPECT_EQ(value ? std::optional<int>(*value) : std::nullopt, c.expected)
        << c.label << " of " << c.text;
  }
}

// On exit 0 the parsed figures are kept and a missing DISK line becomes 0. On failure the new
// message is appended to an existing error with " | ". Stderr is trimmed and added after ". " only
// when it is not blank. A run that could not execute adds ": " and its own error text.
TEST(MachineHealth, JudgingAProbeRun) {
  std::optional<std::string> error;
  auto usage = judge_remote_health_probe(
      ssh::RemoteCommandOutput{.stdout_text = "CPU=12\nRAM=45\n", .exit_status = 0}, error);
  EXPECT_EQ(std::tuple(usage.cpu, usage.ram, usage.disk), std::tuple(12, 45, 0));
  EXPECT_EQ(error, std::nullopt);

  error = "earlier";
  usage = judge_remote_health_probe(
      ssh::RemoteCommandOutput{
          .stdout_text = "CPU=12\n", .stderr_text = "  bash: not found\n", .exit_status = 127},
      error);
  EXPECT_EQ(std::tuple(usage.cpu, usage.ram, usage.disk), std::tuple(0, 0, 0));
  EXPECT_EQ(error,
            "earlier | failed to read remote system health (exit code: 127). bash: not found");

  error.reset();
  judge_remote_health_probe(ssh::RemoteCommandOutput{.stderr_text = " ", .exit_status = 2}, error);
  EXPECT_EQ(error, "failed to read remote system health (exit code: 2)");

  error.reset();
  judge_remote_health_probe(fail("channel closed"), error);
  EXPECT_EQ(error, "failed to read remote system health: channel closed");
}

// Runs a command through the native host's bash -c. A failed launch is recorded as a test failure
// and returns an empty output, so the caller's checks fail instead of crashing.
host::ProcessOutput run_probe_text(const std::string& command) {
  auto out = host::native().run({.program = "bash", .args = {"-c", command}});
  EXPECT_TRUE(out) << out.error();
  return out.value_or(host::ProcessOutput{});
}

TEST(MachineHealth, ProbeTextIsOneSingleQuotedBashProgram) {
  std::string script = remote_health_probe_script();
  ASSERT_TRUE(script.starts_with("bash -lc '"));
  ASSERT_TRUE(script.ends_with("'"));
  // Index 10 is just past the opening quote of "bash -lc '", so the only other single quote
  // allowed is the closing one at the very end.
  EXPECT_EQ(script.find('\'', 10), script.size() - 1) << "a single quote inside ends the program";
}

// On a real machine all three labels must parse. RAM and DISK must be positive, while CPU may
// legitimately be 0.
TEST(MachineHealth, ProbeTextMeasuresThisMachine) {
  auto out = run_probe_text(remote_health_probe_script());
  EXPECT_EQ(out.exit_code, 0u) << out.stderr_bytes;
  for (const char* label : {"CPU", "RAM", "DISK"}) {
    EXPECT_TRUE(parse_remote_health_output(out.stdout_bytes, label)) << label << out.stdout_bytes;
  }
  EXPECT_GT(parse_remote_health_output(out.stdout_bytes, "RAM").value_or(0), 0);
  EXPECT_GT(parse_remote_health_output(out.stdout_bytes, "DISK").value_or(0), 0);
}

TEST(MachineHealth, ProbeTextWithoutProcStillExitsZeroWithTheDiskFigure) {
  // The script takes an alternative proc root. When that root is missing it still exits 0, writes
  // nothing to stderr, reports CPU and RAM as 0, and measures the disk anyway.
  auto out = run_probe_text(remote_health_probe_script("/nonexistent-proc-for-test"));
  EXPECT_EQ(out.exit_code, 0u);
  EXPECT_EQ(out.stderr_bytes, "");
  EXPECT_EQ(parse_remote_health_output(out.stdout_bytes, "CPU"), 0);
  EXPECT_EQ(parse_remote_health_output(out.stdout_bytes, "RAM"), 0);
  EXPECT_GT(parse_remote_health_output(out.stdout_bytes, "DISK").value_or(0), 0);
}

// The fake proc root has a stat line and a meminfo that lacks MemAvailable. RAM then comes out as
// 0 rather than being derived from MemFree.
TEST(MachineHealth, MeminfoWithoutMemAvailableGivesZeroMemory) {
  testing::TempDir proc;
  std::string root = proc.path().string();
  ASSERT_EQ(run_probe_text("printf 'cpu  1 0 1 8 0 0 0 0\\n' > " + root +
                           "/stat && printf "
                           "'MemTotal: 1000 kB\\nMemFree: 10 kB\\n' > " +
                           root + "/meminfo")
                .exit_code,
            0u);
  auto out = run_probe_text(remote_health_probe_script(root));
  EXPECT_EQ(parse_remote_health_output(out.stdout_bytes, "RAM"), 0) << out.stdout_bytes;
}

// Trace through the dispatcher: cpu 3.0 gives 3, RAM (4 - 1) / 4 = 75, disk (10 - 5) / 10 = 50,
// and a clean reading serializes sourceError as null.
TEST(MachineHealth, LocalCommandAnswersTheRecord) {
  testing::FakeHost fake;
  fake.system_reading = host::SystemReading{.processor_usage = 3.0,
                                            .memory_total_bytes = 4,
                                            .memory_available_bytes = 1,
                                            .disks = {{"/", 10, 5}}};
  host::ScopedHostForTesting scope(fake);
  auto answer = studio::testing::call(commands::application_dispatcher(),
                                      "load_tessoran_system_health", nlohmann::json::object());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"cpuUsage":3,"ramUsage":75,"diskUsage":50,"sourceError":null})");
}

}  // namespace
}  // namespace studio::dashboard
