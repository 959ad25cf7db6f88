// The Linux system files read from sample texts, and one real reading of this machine.

#include "host/system_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/host.hpp"

namespace studio::host {
namespace {

using namespace system_text;

// Only the aggregate cpu line counts: 10+1+5+100+4+0+2+3 gives a total of 125, and idle 100 plus
// iowait 4 gives 104. A text with only a per-core line, a field that is not a number, or nothing
// at all yields no times.
TEST(SystemText, ProcStatAddsTheEightTimesAndCountsIowaitAsIdle) {
  // guest and guest_nice (the last two) are inside user already and must not count twice.
  auto times = parse_proc_stat("cpu  10 1 5 100 4 0 2 3 50 50\ncpu0 5 0 2 50 2 0 1 1 0 0\n");
  ASSERT_TRUE(times);
  EXPECT_EQ(times->total, 125u);
  EXPECT_EQ(times->idle, 104u);
  EXPECT_FALSE(parse_proc_stat("cpu0 1 2 3 4 5\n"));
  EXPECT_FALSE(parse_proc_stat("cpu  1 x 3 4 5\n"));
  EXPECT_FALSE(parse_proc_stat(""));
}

TEST(SystemText, ProcessorUsageBetweenSamples) {
  // The figures match 100 × (1 − Δidle/Δtotal). Totals 100→200 and idle 80→130 give 100 × (1 −
  // 50/100) = 50, and equal samples give 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(processor_usage_between({100, 80}, {200, 130}), 50.0);
  EXPECT_DOUBLE_EQ(processor_usage_between({100, 80}, {100, 80}), 0.0);
  // Counters that went back (a wrapped or reset sample) give 0, not a huge figure.
  EXPECT_DOUBLE_EQ(processor_usage_between({200, 130}, {100, 80}), 0.0);
}

TEST(SystemText, MeminfoInBytesWithMemFreeForAnOldKernel) {
  // Values in kB are multiplied by 1024. Without MemAvailable, MemFree is taken as the available
  // figure, and an empty text gives a total of zero.
  auto modern = parse_meminfo("MemTotal:  16384 kB\nMemFree:  1024 kB\nMemAvailable:  8192 kB\n");
  EXPECT_EQ(modern.total_bytes, 16384u * 1024);
  EXPECT_EQ(modern.available_bytes, 8192u * 1024);
  auto old = parse_meminfo("MemTotal:  16384 kB\nMemFree:  1024 kB\n");
  EXPECT_EQ(old.available_bytes, 1024u * 1024);
  EXPECT_EQ(parse_meminfo("").total_bytes, 0u);
}

TEST(SystemText, MountsUndoOctalEscapesAndKeepTheirOrder) {
  // \040 is the octal escape for a space. The one-field line "broken" is dropped, leaving three
  // mounts in their input order.
  auto mounts = parse_mounts(
      "proc /proc proc rw 0 0\n/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/my\\040disk vfat rw 0 0\nbroken\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[1].mount_point, "/");
  EXPECT_EQ(mounts[2].mount_point, "/media/my disk");
  EXPECT_EQ(mounts[2].fs_type, "vfat");
  EXPECT_TRUE(is_virtual_fs_type("proc"));
  EXPECT_TRUE(is_virtual_fs_type("tmpfs"));
  EXPECT_FALSE(is_virtual_fs_type("ext4"));
  EXPECT_FALSE(is_virtual_fs_type("overlay"));  // a container's "/"
}

TEST(SystemText, ModelNameAndPrettyName) {
  // The first model name wins, trimmed of the spaces around it; a text without any model name
  // gives an empty string.
  EXPECT_EQ(parse_cpuinfo_model_name("processor\t: 0\nmodel name\t:  Example CPU 3000  \n"
                                     "processor\t: 1\nmodel name\t: Other\n"),
            "Example CPU 3000");
  EXPECT_EQ(parse_cpuinfo_model_name("processor : 0\nHardware : board\n"), "");
  // Surrounding double quotes are removed and an unquoted value is kept as it is. A value that is
  // empty once unquoted gives no name at all.
  EXPECT_EQ(parse_os_release_pretty_name("NAME=x\nPRETTY_NAME=\"Example OS 12 (tree)\"\n"),
            "Example OS 12 (tree)");
  EXPECT_EQ(parse_os_release_pretty_name("PRETTY_NAME=Plain\n"), "Plain");
  EXPECT_FALSE(parse_os_release_pretty_name("PRETTY_NAME=\"\"\nNAME=x\n"));
}

TEST(SystemReading, ThisMachineGivesFiguresInRangeAndListsTheRootFileSystem) {
  // take asks for a processor figure, while skip at the end leaves it empty. The root file system
  // must be among the disks, looked up by mount_point.
  SystemReading reading = native().read_system(ProcessorSample::take);
  ASSERT_TRUE(reading.processor_usage);
  EXPECT_GE(*reading.processor_usage, 0.0);
  EXPECT_LE(*reading.processor_usage, 100.0);
  EXPECT_GT(reading.memory_total_bytes, 0u);
  EXPECT_LE(reading.memory_available_bytes, reading.memory_total_bytes);
  EXPECT_GT(reading.logical_processors, 0u);
  EXPECT_TRUE(reading.host_name);
  EXPECT_EQ(reading.os_name, "Linux");
  auto root = std::ranges::find(reading.disks, "/", &DiskReading::mount_point);
  ASSERT_NE(root, reading.disks.end());
  EXPECT_GT(root->total_bytes, 0u);
  EXPECT_LE(root->available_bytes, root->total_bytes);
  EXPECT_FALSE(native().read_system(ProcessorSample::skip).processor_usage);
}

}  // namespace
}  // namespace studio::host
