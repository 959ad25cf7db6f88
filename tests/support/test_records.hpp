#pragma once

// What tests keep of a run for the secret scan after it (secret_scan.py): the events they
// recorded and the log files of their throw-away homes, under <build>/test-records/.

#include <filesystem>
#include <string_view>

namespace studio::testing {

// Appends one recorded event to this process's event file there.
void keep_event(std::string_view name, std::string_view payload_json);

// Copies every *.log file under `home` there, before the home is removed.
void keep_logs_of(const std::filesystem::path& home);

}  // namespace studio::testing
