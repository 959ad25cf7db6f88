#pragma once

// The card that describes this machine: its name, operating system, processor, memory and free
// space on the system disk, as display texts.

#include <cstdint>
#include <string>

#include "dashboard/dashboard_records.hpp"
#include "host/system_reading.hpp"

namespace studio::dashboard {

// Bytes in binary units with one decimal: "16.0 GB" below 2^40 bytes, "1.0 TB" from there on.
std::string size_text(std::uint64_t bytes);

// The five texts of a reading; what the reading lacks becomes "Unknown". The system disk is the
// one find_local_system_disk chooses.
records::LocalSystemInfoResponse describe_system(const host::SystemReading& reading);

// This machine now. Takes no processor sample, so it does not pause; never fails.
records::LocalSystemInfoResponse get_local_system_info();

}  // namespace studio::dashboard
