// The once-a-day records of the games, over ProfileStore and today's DayStamp.
#include "store/daily_record.h"

#include "common/numbers.h"
#include "platform/day_stamp.h"
#include "store/profile_store.h"

namespace store {

// The stored text is compared byte for byte with the stamp taken now.
bool DailyRecord::DoneToday() const { return Read(day_key_) == platform::DayStamp(); }

double DailyRecord::NextCount(std::string_view key, std::string_view missing) const {
  // A stored "41" yields 42.0; an absent key reads as `missing`, so with the default the result is
  // 1.0.
  return static_cast<double>(common::TextToInteger(Read(key, missing))) + 1;
}

std::string DailyRecord::Read(std::string_view key, std::string_view fallback) const {
  return ReadProfileValue(file_, user_, key, fallback);
}

void DailyRecord::Write(std::string_view key, std::string_view value) const {
  WriteProfileValue(file_, user_, key, value);
}

// The stamp is taken at this call, not when the record was made.
void DailyRecord::StampToday() const { Write(day_key_, platform::DayStamp()); }

}  // namespace store
