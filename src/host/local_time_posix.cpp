#include <time.h>

#include "host/local_time.hpp"

namespace studio::host {

std::chrono::year_month_day local_date(std::chrono::system_clock::time_point instant) {
  // localtime_r need not look at TZ again after its first use; the zone may have changed since.
  ::tzset();
  std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm parts{};
  if (::localtime_r(&seconds, &parts) == nullptr) {
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(instant));
  }
  return std::chrono::year_month_day(std::chrono::year(parts.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(parts.tm_mday)));
}

}  // namespace studio::host
