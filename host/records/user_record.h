// One user's records as the console edits them: the values the games keep for the user, read
// within one hold of the writers' lock with a version of them, and changed or deleted only while
// that version still holds (the check and the write within one hold of the lock, one commit), so
// a feed or work since the operator's page read the user is never overwritten. Module code, like
// records: every text is GBK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/records/records.h"

namespace robothost::records {

struct UserRecord {
  std::string qq;  // the section name
  bool has_pet = false;
  bool has_work = false;
  std::optional<std::string> feed_count;  // 喂养次数
  std::optional<std::string> total;       // 总经验
  std::optional<std::string> fed_on;      // 时间
  std::optional<std::string> work_count;  // 打工次数
  std::optional<std::string> wage_total;  // 总奖励
  std::optional<std::string> info_count;  // 打工次数 in 工作信息.ini (read only)
  // 16 hexadecimal digits that change whenever one of the values above does.
  std::string version;

  bool Exists() const { return has_pet || has_work; }
  // The values as ForEachUser hands them out; valid while this record lives.
  StoredUser Stored() const;
};

// The user's values now; nothing when the files' directory cannot be reached.
std::optional<UserRecord> ReadUserRecord(std::string_view qq);

// The values an edit sets, as the games read them; the others stay as stored.
struct UserChange {
  std::optional<std::int32_t> feed_count;
  std::optional<std::int32_t> experience;
  std::optional<std::string> last_feed;  // a day as the feed stamps it, "2026/1/3"
  std::optional<std::int32_t> work_count;
  std::optional<double> total_wage;
};

enum class EditResult {
  kSaved,
  kStale,    // the values are no longer those of `version`: nothing written
  kMissing,  // no such user: nothing written
  kFailed,   // a file could not be read or replaced: nothing written
};

// Writes the change to the pet and work files in one commit when the user's values are still
// those of `version`.
EditResult SaveUserRecord(std::string_view qq, const UserChange& change, std::string_view version);

// Removes the user's sections from the pet and work files (the work info file is the
// operator's own and is left as it is), in one commit, when the values are still those of
// `version`.
EditResult DeleteUserRecord(std::string_view qq, std::string_view version);

}  // namespace robothost::records
