// The host's window on the plugin's profile files, through the module's own store, level table
// and title table. Compiled as module code (GBK literals, no exceptions): every text here is GBK
// bytes, and its callers convert at their edge. Store calls are single-threaded: the host makes
// all of them on the records thread (records_thread.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pet/level_table.h"
#include "store/profile_store.h"
#include "work/title_table.h"

namespace robothost::records {

inline constexpr int kLevelCount = pet::kLevelCount;
inline constexpr int kTitleCount = work::kTitleCount;

// Points the store at the run directory whose config/ holds the profile files.
void UseRunDirectory(std::string directory);

// The level names ([等级设置] 等级1..等级10 of 宠物系统.ini) and titles ([称号配置] 称号1..称号5
// of 工作配置.ini), as the plugin reads them: a missing key is the empty text.
std::array<std::string, kLevelCount> ReadLevelNames();
std::array<std::string, kTitleCount> ReadTitles();

// The longest value a read gives back, in bytes.
std::size_t LongestValue();

// One user's stored values (GBK); nothing where the key or the section is missing. The texts
// are views that stay valid only during the visit.
struct StoredUser {
  std::string_view qq;                         // the section name
  bool has_pet = false;                        // a section in the pet file
  std::optional<std::string_view> feed_count;  // 喂养次数
  std::optional<std::string_view> total;       // 总经验
  std::optional<std::string_view> fed_on;      // 时间
  std::optional<std::string_view> work_count;  // 打工次数
  std::optional<std::string_view> wage_total;  // 总奖励
  std::optional<std::string_view> info_count;  // 打工次数 in 工作信息.ini
};

// Visits every user of the pet and work files (every section but the level and title ones),
// joined by section name: pet file order first, then users only the work file holds.
void ForEachUser(const std::function<void(const StoredUser&)>& visit);

// A number as the game reads a count: full-width digits allowed, atoi, 0 for no number.
std::int32_t GameInteger(std::string_view text);

// The level slot the query command shows for a stored total (1..10), or 0 for none.
int QueryLevelSlot(std::string_view total);

// The title slot (1..5) the work command gives for a count text, or 0 for none.
int TitleSlotOf(std::string_view count);

// The versions of the three files on disk, as the store sees them. The same settled stamps
// mean unchanged files; a stamp that is not settled yet proves nothing.
struct FileStamps {
  std::array<store::ProfileFileVersion, 3> files{};
  bool Settled() const;
  friend bool operator==(const FileStamps&, const FileStamps&) = default;
};
FileStamps CurrentStamps();

}  // namespace robothost::records
