// Every user of the pet and work files as the games read them, for the console's 用户记录 page
// and the chat's leaderboards: sorted, searched, paged and ranked, from a table built once per
// version of the files (UserCache). Plain values in UTF-8; the store is reached through
// records.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/records/records.h"

namespace robothost::records {

// The columns of a user's row, in the page's order; each is named in the API as kUserFieldNames
// says.
enum class UserField : std::uint8_t {
  kQq,
  kFeedCount,
  kExperience,
  kLevel,
  kLastFeed,
  kWorkCount,
  kTotalWage,
  kTitle,
};
inline constexpr std::array<std::string_view, 8> kUserFieldNames = {
    "qq", "feed_count", "experience", "level", "last_feed", "work_count", "total_wage", "title"};

// Whether stored text cannot be read as GBK, the plugin's character set: a byte that starts no
// GBK character (shown as U+FFFD), or text saved as UTF-8 (a hand edit in a UTF-8 editor),
// which may pair into GBK characters but only into nonsense ones (SavedAsUtf8's rule). Such
// text is shown as read, never changed; the page marks it instead of passing mojibake off as
// the value.
bool NotGbk(std::string_view stored);

// One user as the page shows it. Numbers are null where the key is missing (experience also
// where 总经验 is not a whole number).
struct UserRow {
  std::string qq;  // the section name, UTF-8
  // The name as a number where it is one (digits, no leading zero, at most 18), which orders
  // such names as their text does (shorter first, then by text); kNotANumber otherwise.
  std::uint64_t qq_number = kNotANumber;
  static constexpr std::uint64_t kNotANumber = ~std::uint64_t{0};
  std::optional<std::int64_t> feed_count;
  std::optional<std::int64_t> experience;
  int level_slot = 0;                    // the query command's slot for 总经验; 0 for none
  bool past_top = false;                 // a whole-number total above the last key, 700
  std::optional<std::string> last_feed;  // 时间 as stored, UTF-8
  std::optional<std::int64_t> feed_day;  // 时间 as year*10000+month*100+day, for sorting
  std::optional<std::int64_t> work_count;
  std::optional<double> total_wage;
  int title_slot = 0;  // the work command's slot for the count; 0 for none
  // One bit per UserField (1 << field) whose stored text is not GBK: the section name and the
  // values behind the row's own columns. Level and title names are the files' settings and
  // are judged in DisplayNames.
  std::uint8_t not_gbk = 0;
};

// The table sorts by any of its columns.
using SortKey = UserField;

struct UserQuery {
  SortKey sort = SortKey::kQq;
  bool descending = false;
  std::string digits;  // q: users whose number contains these; empty for all
  std::int64_t page = 1;
  std::int64_t per_page = 50;
};

// A parameter the query cannot use: the field and the Chinese message for the page.
struct QueryError {
  std::string field;
  std::string message;
};

// Reads the query part of a request target (after '?', may be empty). Unknown parameters are
// ignored; a repeated one takes its last value.
[[nodiscard]] std::optional<QueryError> ParseUserQuery(std::string_view query, UserQuery& out);

// The row of one stored user; the text converted from GBK.
UserRow MakeRow(const StoredUser& user);

// A user's name as the number UserRow::qq_number holds: digits without a leading zero, at most
// 18 of them; UserRow::kNotANumber for any other name.
std::uint64_t QqNumber(std::string_view qq);

// Every user once, with sorted orders made on demand and kept.
class UserTable {
 public:
  explicit UserTable(std::vector<UserRow> rows) : rows_(std::move(rows)) {}

  struct Page {
    std::size_t total = 0;
    std::vector<const UserRow*> rows;
  };
  Page Find(const UserQuery& query);

  // The first `count` users with a value for `key`, largest first, ties by QQ ascending.
  std::vector<const UserRow*> Top(SortKey key, std::size_t count);

  // Every row's index in Top's order (largest first, ties by QQ ascending), the users without
  // a value for `key` last. Sorted once per table and key, and kept.
  const std::vector<std::uint32_t>& Ranking(SortKey key) { return Order(key, true, rows_.size()); }

  // How many users stand at each level.
  struct LevelCounts {
    std::size_t none = 0;                          // at no level
    std::array<std::size_t, kLevelCount> slots{};  // at slots 1..10, by index slot - 1
    std::size_t past_top = 0;                      // past the top level
  };
  LevelCounts CountLevels() const;

  const std::vector<UserRow>& rows() const { return rows_; }

 private:
  // Every row's index, the first `needed` of them in sorted order (all of them when `needed`
  // is the row count). A page near the front sorts only as far as it shows.
  struct SortedOrder {
    std::vector<std::uint32_t> indexes;
    std::size_t sorted = 0;
  };
  const std::vector<std::uint32_t>& Order(SortKey key, bool descending, std::size_t needed);

  std::vector<UserRow> rows_;
  std::map<std::pair<SortKey, bool>, SortedOrder> orders_;
};

// The value a row is sorted by under `key`; nothing where the user has none (such users are
// sorted last, and left out of the leaderboards). kQq has no value.
std::optional<double> SortValue(const UserRow& row, SortKey key);

// The table of every user, joined from the files again only when one of them has changed since
// the last look (or a change may still be under way). Records thread only.
class UserCache {
 public:
  UserTable& Current();

 private:
  std::optional<FileStamps> stamps_;
  std::unique_ptr<UserTable> table_;
};

// The level names and titles as the files hold them now, in UTF-8.
struct DisplayNames {
  std::array<std::string, kLevelCount> levels;
  std::array<std::string, kTitleCount> titles;
  // Names whose stored text is not GBK (NotGbk), by the same index.
  std::array<bool, kLevelCount> level_not_gbk{};
  std::array<bool, kTitleCount> title_not_gbk{};
};
DisplayNames ReadDisplayNames();

// The name of the row's level ("" at no level) and of its title ("" for none).
const std::string& LevelName(const UserRow& row, const DisplayNames& names);
const std::string& TitleName(const UserRow& row, const DisplayNames& names);

// The API names of the row's fields whose stored text is not GBK, in column order: the row's
// own values and the level and title names it shows. Empty when every one reads as GBK.
std::vector<std::string_view> NotGbkFields(const UserRow& row, const DisplayNames& names);

// Whether `text` is a decimal whole number ("-" and digits, nothing else), and its value.
std::optional<std::int64_t> WholeNumber(std::string_view text);

// "2026/1/3" as 20260103; nothing for any other form.
std::optional<std::int64_t> DayNumber(std::string_view text);

}  // namespace robothost::records
