// This machine's system reading on Linux: /proc for processors, memory and mounts, statvfs for
// file system sizes, uname and gethostname for the names. On a system without /proc the figures
// it would give stay empty.

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <set>
#include <thread>

#include "host/files.hpp"
#include "host/host.hpp"

namespace studio::host {

namespace {

std::string read_text(const char* path) {
  auto file = read_file(path);
  if (!file || !*file) {
    return {};
  }
  return std::move((*file)->bytes);
}

std::optional<system_text::ProcessorTimes> processor_times_now() {
  return system_text::parse_proc_stat(read_text("/proc/stat"));
}

std::vector<DiskReading> read_disks() {
  std::vector<DiskReading> disks;
  std::set<std::string> seen;
  for (auto& entry : system_text::parse_mounts(read_text("/proc/mounts"))) {
    if (system_text::is_virtual_fs_type(entry.fs_type) || seen.contains(entry.mount_point)) {
      continue;
    }
    struct statvfs figures {};
    if (statvfs(entry.mount_point.c_str(), &figures) != 0 || figures.f_blocks == 0) {
      continue;
    }
    seen.insert(entry.mount_point);
    std::uint64_t unit = figures.f_frsize ? figures.f_frsize : figures.f_bsize;
    // f_bavail: what this user may still write, as the system's own disk tools report it.
    disks.push_back(
        {std::move(entry.mount_point), figures.f_blocks * unit, figures.f_bavail * unit});
  }
  return disks;
}

}  // namespace

SystemReading Host::read_system(ProcessorSample sample) const {
  SystemReading reading;
  if (sample == ProcessorSample::take) {
    auto before = processor_times_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto after = processor_times_now();
    if (before && after) {
      reading.processor_usage = system_text::processor_usage_between(*before, *after);
    }
  }
  auto memory = system_text::parse_meminfo(read_text("/proc/meminfo"));
  reading.memory_total_bytes = memory.total_bytes;
  reading.memory_available_bytes = memory.available_bytes;
  reading.disks = read_disks();
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  reading.logical_processors = processors > 0 ? static_cast<std::uint32_t>(processors) : 0;
  reading.processor_brand = system_text::parse_cpuinfo_model_name(read_text("/proc/cpuinfo"));
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
    reading.host_name = name;
  }
  reading.os_long_version = system_text::parse_os_release_pretty_name(read_text("/etc/os-release"));
  if (!reading.os_long_version) {
    reading.os_long_version =
        system_text::parse_os_release_pretty_name(read_text("/usr/lib/os-release"));
  }
  struct utsname system {};
  if (uname(&system) == 0 && system.sysname[0] != '\0') {
    reading.os_name = system.sysname;
  }
  return reading;
}

}  // namespace studio::host
