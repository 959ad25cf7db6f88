#pragma once

// Calendar dates in this machine's local time zone.

#include <chrono>

namespace studio::host {

// The calendar date that `instant` falls on in the local time zone (TZ, else the system's zone),
// read afresh on every call.
std::chrono::year_month_day local_date(std::chrono::system_clock::time_point instant);

}  // namespace studio::host
