// DayStamp: the local date written as "%d年%d月%d日" with the three date words then replaced.
#include "platform/day_stamp.h"

#include <cstdio>
#include <optional>

#include "common/text.h"
#include "platform/clock.h"

namespace platform {

std::string DayStamp() {
  const platform::CalendarDate date = platform::CurrentClock().LocalDate();
  // Room for three full 32-bit numbers and the three two-byte words.
  char formatted[48];
  std::snprintf(formatted, sizeof formatted, "%d年%d月%d日", date.year, date.month, date.day);
  std::string stamp = common::ReplaceText(formatted, "年", "/", std::nullopt, std::nullopt, true);
  stamp = common::ReplaceText(stamp, "月", "/", std::nullopt, std::nullopt, true);
  return common::ReplaceText(stamp, "日", "", std::nullopt, std::nullopt, true);
}

}  // namespace platform
