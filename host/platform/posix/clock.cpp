// The local calendar time on POSIX: localtime_r.
#include "host/platform/clock.h"

namespace robothost::platform {

std::tm LocalCalendarTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

}  // namespace robothost::platform
