// The local calendar time on Windows: localtime_s.
#include "host/platform/clock.h"

namespace robothost::platform {

std::tm LocalCalendarTime(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

}  // namespace robothost::platform
