#pragma once

// The three gauges of the machine that runs an instance: processor, memory and system disk use in
// whole percent. This machine is measured through the host's system reading; a remote Linux or
// macOS host through one short probe run over SSH.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "host/system_reading.hpp"
#include "records/shared.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

// A percentage taken to the nearest whole number (halves away from zero) and clamped to 0..100;
// not-a-number gives 0.
std::uint8_t whole_percent(double percent);

// The used share (total - available, 0 when available exceeds total) of `total` in whole percent
// under whole_percent's rule; 0 when total is 0.
std::uint8_t used_percent(std::uint64_t total, std::uint64_t available);

// The system disk of the list. On Windows the drive is `system_drive` (when given and valid
// UTF-8) or "C:", and the first disk whose mount point begins with it, ASCII case ignored, is
// taken; elsewhere the disk mounted at "/". Without a match the first disk; nothing for an empty
// list.
const host::DiskReading* choose_system_disk(const std::vector<host::DiskReading>& disks,
                                            std::string_view system_word,
                                            const std::optional<std::string>& system_drive);

// Used percent of the system disk as this machine's host chooses it; 0 without disks.
std::uint8_t measure_system_drive_usage(const std::vector<host::DiskReading>& disks);

// The system disk as this machine's host chooses it (its word and $SystemDrive).
const host::DiskReading* find_local_system_disk(const std::vector<host::DiskReading>& disks);

// This machine now; takes a 200 ms processor sample. `sourceError` is always null.
records::SystemHealthResponse collect_local_system_health();

// The remote probe: one `bash -lc '…'` command (only double quotes inside) printing the lines
// "CPU=n", "RAM=n" and "DISK=n". It reads `proc_dir`/stat twice 0.2 s apart and
// `proc_dir`/meminfo, and `df -P /`; without those files it still exits 0 with 0 for what it
// could not read.
std::string remote_health_probe_script(std::string_view proc_dir = "/proc");

// The percentage after the first line "<label>=" (lines trimmed) whose rest reads as a signed
// 64-bit decimal, clamped to 0..100; lines that do not read are passed over.
std::optional<std::uint8_t> parse_remote_health_output(std::string_view text,
                                                       std::string_view label);

struct MachineUsage {
  std::uint8_t cpu = 0;
  std::uint8_t ram = 0;
  std::uint8_t disk = 0;
};

// Runs the probe on the caller's session (no pseudo-terminal). A run that fails or exits non-zero
// gives 0, 0, 0 and appends its message to `source_error`; missing output lines give 0 silently.
MachineUsage probe_remote_system_health(const ssh::SshSession& session,
                                        std::optional<std::string>& source_error);

// What probe_remote_system_health makes of the probe's run (or of its failure text).
MachineUsage judge_remote_health_probe(const Result<ssh::RemoteCommandOutput>& run,
                                       std::optional<std::string>& source_error);

// Opens its own session (40 s); fails only with the session's text.
Result<records::SystemHealthResponse> load_remote_system_health(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::dashboard
