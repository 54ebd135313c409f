// The clock facility: calendar time in the local time zone.
#pragma once

#include <ctime>

namespace robothost::platform {

// The local calendar time of `time` (thread-safe).
std::tm LocalCalendarTime(std::time_t time);

}  // namespace robothost::platform
