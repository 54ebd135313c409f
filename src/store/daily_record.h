// The once-a-day records of the games: a user's section in a game's profile file, with a key
// that holds the day of the user's last accepted command as a DayStamp.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace store {

class DailyRecord {
 public:
  // The section `user` (the sender's QQ number, as given) of the profile file at `file`, whose
  // key `day_key` holds the day of the last accepted command.
  DailyRecord(std::string file, std::string user, std::string_view day_key)
      : file_(std::move(file)), user_(std::move(user)), day_key_(day_key) {}

  // Whether the stored day equals today's DayStamp byte for byte: the command already ran today.
  // Any other text, an empty one or the stamp of any other day, earlier or later, says no.
  bool DoneToday() const;

  // The count stored under `key`, read as TextToInteger does (`missing` when the key is absent,
  // so a non-number counts as 0), plus one. In double precision, so that no stored count, however
  // large, overflows when it is raised or multiplied.
  double NextCount(std::string_view key, std::string_view missing = {}) const;

  // The value stored under `key`, or `fallback` when there is none.
  std::string Read(std::string_view key, std::string_view fallback = {}) const;

  void Write(std::string_view key, std::string_view value) const;

  // Writes today's DayStamp under the day key, taken at this moment, so a command that runs
  // across midnight counts for the new day.
  void StampToday() const;

 private:
  std::string file_;
  std::string user_;
  std::string_view day_key_;
};

}  // namespace store
