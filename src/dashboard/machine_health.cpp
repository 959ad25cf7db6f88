/*
 * Measures CPU, memory and system-disk use as whole percentages. Locally the figures come from the
 * host's system reading; remotely a shell probe runs over SSH and prints KEY=value lines, which
 * are parsed and clamped to 0..100. A failed or nonzero-exit probe does not fail the remote
 * answer: its message is appended to source_error and the usages stay 0. Only a session that
 * cannot be opened fails load_remote_system_health.
 */
#include "dashboard/machine_health.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "dashboard/readings.hpp"
#include "host/host.hpp"

namespace studio::dashboard {

namespace {

// Accepts one leading "+", which from_chars alone rejects; "+-5" is refused so that a second sign
// cannot follow.
std::optional<std::int64_t> read_signed_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text, a value outside int64, or trailing characters such as "12%" give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::uint8_t whole_percent(double percent) {
  // NaN is mapped to 0. Otherwise 42.4 gives 42, 99.5 gives 100 and -3 gives 0.
  if (std::isnan(percent)) {
    return 0;
  }
  double rounded = std::round(percent);
  if (rounded <= 0.0) {
    return 0;
  }
  return rounded >= 100.0 ? 100 : static_cast<std::uint8_t>(rounded);
}

std::uint8_t used_percent(std::uint64_t total, std::uint64_t available) {
  if (total == 0) {
    return 0;
  }
  // Available above total counts as nothing used, instead of wrapping the unsigned subtraction.
  // For total 8 and available 2: 6 / 8 gives 75.
  std::uint64_t used = available > total ? 0 : total - available;
  return whole_percent(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

const host::DiskReading* choose_system_disk(const std::vector<host::DiskReading>& disks,
                                            std::string_view system_word,
                                            const std::optional<std::string>& system_drive) {
  if (disks.empty()) {
    return nullptr;
  }
  for (const auto& disk : disks) {
    bool system = false;
    // On Windows a disk is chosen when its mount point starts with SystemDrive, compared in ASCII
    // lower case; the drive defaults to "C:" when SystemDrive is unset or not valid UTF-8.
    // Elsewhere the disk mounted at "/" is chosen. The first match wins, and with no match the
    // first disk is returned.
    if (system_word == "windows") {
      std::string_view drive =
          system_drive && is_valid_utf8(*system_drive) ? std::string_view(*system_drive) : "C:";
      system = ascii_lower(disk.mount_point).starts_with(ascii_lower(drive));
    } else {
      system = disk.mount_point == "/";
    }
    if (system) {
      return &disk;
    }
  }
  return &disks.front();
}

const host::DiskReading* find_local_system_disk(const std::vector<host::DiskReading>& disks) {
  const host::Host& host = host::current();
  return choose_system_disk(disks, host.system_word(), host.env("SystemDrive"));
}

std::uint8_t measure_system_drive_usage(const std::vector<host::DiskReading>& disks) {
  const host::DiskReading* disk = find_local_system_disk(disks);
  return disk ? used_percent(disk->total_bytes, disk->available_bytes) : 0;
}

records::SystemHealthResponse collect_local_system_health() {
  host::SystemReading reading = host::current().read_system(host::ProcessorSample::take);
  records::SystemHealthResponse health;
  // A missing processor reading counts as 0 percent.
  health.cpu_usage = whole_percent(reading.processor_usage.value_or(0.0));
  health.ram_usage = used_percent(reading.memory_total_bytes, reading.memory_available_bytes);
  health.disk_usage = measure_system_drive_usage(reading.disks);
  return health;
}

// The CPU figure compares two reads of stat taken 0.2 s apart. For dt 200 and di 150:
// (100*50+100)/200 gives 25. A failed read yields 0 0, disk is df's Use% with "%" removed, and
// missing memory or disk values give 0.
std::string remote_health_probe_script(std::string_view proc_dir) {
  // Integer arithmetic in the shell: (100 * used + whole / 2) / whole is the nearest percent.
  std::string program =
      "P=" + std::string(proc_dir) +
      "; c(){ read -r _ u n s i w q x t _ 2>/dev/null <\"$P/stat\" || return 0; "
      "echo \"$((u+n+s+i+w+q+x+t)) $((i+w))\"; }; "
      "set -- $(c) 0 0; t1=$1; i1=$2; sleep 0.2; set -- $(c) 0 0; dt=$(($1-t1)); di=$(($2-i1)); "
      "cpu=0; [ \"$dt\" -gt 0 ] && cpu=$(((100*(dt-di)+dt/2)/dt)); "
      "mt=; ma=; { while read -r k v _; do case \"$k\" in MemTotal:) mt=$v;; "
      "MemAvailable:) ma=$v;; esac; done <\"$P/meminfo\"; } 2>/dev/null; "
      "ram=0; [ -n \"$mt\" ] && [ \"$mt\" -gt 0 ] && [ -n \"$ma\" ] && "
      "ram=$(((100*(mt-ma)+mt/2)/mt)); "
      "disk=$(df -P / 2>/dev/null | { read -r _; read -r _ _ _ _ p _; echo \"${p//[%]/}\"; }); "
      "echo \"CPU=$cpu\"; echo \"RAM=$ram\"; echo \"DISK=${disk:-0}\"";
  return "bash -lc '" + program + "'";
}

std::optional<std::uint8_t> parse_remote_health_output(std::string_view text,
                                                       std::string_view label) {
  for (std::string_view line : collect_text_lines(text)) {
    line = trim_white_space(line);
    // The label must be followed directly by "=", so "CPU" matches "CPU=7" but not "CPUX=7". Lines
    // whose value does not parse are skipped, and the first usable line wins.
    if (!line.starts_with(label) || line.substr(label.size()).substr(0, 1) != "=") {
      continue;
    }
    auto value = read_signed_decimal(trim_white_space(line.substr(label.size() + 1)));
    if (!value) {
      continue;
    }
    // "DISK=120" gives 100 and "CPU=-3" gives 0.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 100));
  }
  return std::nullopt;
}

MachineUsage judge_remote_health_probe(const Result<ssh::RemoteCommandOutput>& run,
                                       std::optional<std::string>& source_error) {
  if (!run) {
    append_source_error(source_error, "failed to read remote system health: " + run.error());
    return {};
  }
  if (run->exit_status != 0) {
    std::string message =
        "failed to read remote system health (exit code: " + std::to_string(run->exit_status) + ")";
    if (std::string_view detail = trim_white_space(run->stderr_text); !detail.empty()) {
      message += ". ";
      message += detail;
    }
    append_source_error(source_error, std::move(message));
    return {};
  }
  // A label missing from output that otherwise succeeded reads as 0, with no source error.
  return {parse_remote_health_output(run->stdout_text, "CPU").value_or(0),
          parse_remote_health_output(run->stdout_text, "RAM").value_or(0),
          parse_remote_health_output(run->stdout_text, "DISK").value_or(0)};
}

MachineUsage probe_remote_system_health(const ssh::SshSession& session,
                                        std::optional<std::string>& source_error) {
  return judge_remote_health_probe(ssh::run_remote_command(session, remote_health_probe_script()),
                                   source_error);
}

Result<records::SystemHealthResponse> load_remote_system_health(
    const records::RemoteTessoranConnectionRequest& connection) {
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  records::SystemHealthResponse health;
  MachineUsage usage = probe_remote_system_health(*session, health.source_error);
  health.cpu_usage = usage.cpu;
  health.ram_usage = usage.ram;
  health.disk_usage = usage.disk;
  return health;
}

}  // namespace studio::dashboard
