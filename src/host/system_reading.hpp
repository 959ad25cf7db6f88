#pragma once

// What the system tells about this machine: processor use, memory, mounted file systems, the
// processor model, the host name and the operating system. Read through Host::read_system; the
// text readers below are the pure parts of the Linux reading, kept apart so that they can be
// checked against sample texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio::host {

// One mounted file system, sizes in bytes.
struct DiskReading {
  std::string mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

struct SystemReading {
  // Use of all processors together in percent, only when a processor sample was asked for.
  std::optional<double> processor_usage;
  std::uint64_t memory_total_bytes = 0;
  std::uint64_t memory_available_bytes = 0;
  // Storage file systems in mount order; kernel and memory-backed ones are left out.
  std::vector<DiskReading> disks;
  std::uint32_t logical_processors = 0;
  // The first processor's model text as the system gives it ("" when it gives none).
  std::string processor_brand;
  std::optional<std::string> host_name;
  // The distribution's display name (PRETTY_NAME of /etc/os-release).
  std::optional<std::string> os_long_version;
  // The kernel's system name ("Linux", "Darwin").
  std::optional<std::string> os_name;
};

// Whether Host::read_system takes two processor samples 200 ms apart (and so pauses that long).
enum class ProcessorSample { skip, take };

namespace system_text {

// Jiffies of the aggregate "cpu" line of /proc/stat: all of user..steal, and idle + iowait.
struct ProcessorTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};

// The aggregate line's times, or nothing when the text has no readable "cpu " line.
std::optional<ProcessorTimes> parse_proc_stat(std::string_view text);

// Busy share between two samples in percent; 0 when no time passed or the counters went back.
double processor_usage_between(const ProcessorTimes& before, const ProcessorTimes& after);

// "MemTotal:" and "MemAvailable:" of /proc/meminfo in bytes; "MemFree:" stands in for an absent
// "MemAvailable:" (kernels before 3.14).
struct MemoryFigures {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};
MemoryFigures parse_meminfo(std::string_view text);

// One line of /proc/mounts with its octal escapes ("\040" for a blank) undone.
struct MountEntry {
  std::string device;
  std::string mount_point;
  std::string fs_type;
};
std::vector<MountEntry> parse_mounts(std::string_view text);

// Whether the type names a file system that holds no storage of its own (proc, sysfs, tmpfs, …).
bool is_virtual_fs_type(std::string_view fs_type);

// The first "model name" of /proc/cpuinfo, trimmed; "" without one.
std::string parse_cpuinfo_model_name(std::string_view text);

// PRETTY_NAME of an os-release text with its quotes removed; nothing when absent or blank.
std::optional<std::string> parse_os_release_pretty_name(std::string_view text);

}  // namespace system_text

}  // namespace studio::host
