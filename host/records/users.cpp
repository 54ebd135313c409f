// Building, sorting and paging the user rows.
#include "host/records/users.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "host/core/settings_encoding.h"
#include "host/text/gbk.h"

namespace robothost::records {
namespace {

// Only plain ASCII digits, at most 18, so the value fits in int64 before the limit is checked;
// with limit 200, "0200" gives 200, "201" gives nothing, and a sign, space or empty text is
// rejected.
std::optional<std::int64_t> Digits(std::string_view text, std::int64_t limit) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// Form decoding: '+' becomes a space and %XY becomes one byte when both following characters are
// hexadecimal; "%4" at the end or "%zz" stays as written. For example "a%2Bb+c" gives "a+b c".
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      const auto [end, error] =
          std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error == std::errc() && end == text.data() + i + 3) {
        out += static_cast<char>(value);
        i += 2;
      } else {
        out += text[i];
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// key changes only on a match; an unknown name returns false and leaves key as it was.
bool ParseSort(std::string_view text, SortKey& key) {
  static constexpr std::pair<std::string_view, SortKey> kKeys[] = {
      {"qq", SortKey::kQq},
      {"feed_count", SortKey::kFeedCount},
      {"experience", SortKey::kExperience},
      {"level", SortKey::kLevel},
      {"last_feed", SortKey::kLastFeed},
      {"work_count", SortKey::kWorkCount},
      {"total_wage", SortKey::kTotalWage},
      {"title", SortKey::kTitle},
  };
  for (const auto& [name, value] : kKeys) {
    if (text == name) {
      key = value;
      return true;
    }
  }
  return false;
}

// Names as numbers: shorter first, then by text (what comparing two QQ numbers' values gives,
// for names that are not both such numbers).
bool QqTextBefore(const UserRow& a, const UserRow& b) {
  // For example "99" comes before "100" because it is shorter, and "12a" before "12b" by text.
  if (a.qq.size() != b.qq.size()) return a.qq.size() < b.qq.size();
  return a.qq < b.qq;
}

}  // namespace

// Nothing marks a row without a value for the key. kQq gives nothing because Order compares QQ
// numbers itself, and level and title treat slot 0 as no value.
std::optional<double> SortValue(const UserRow& row, SortKey key) {
  const auto as_real = [](const std::optional<std::int64_t>& value) -> std::optional<double> {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
  };
  switch (key) {
    case SortKey::kQq:
      return std::nullopt;
    case SortKey::kFeedCount:
      return as_real(row.feed_count);
    case SortKey::kExperience:
      return as_real(row.experience);
    case SortKey::kLevel:
      return row.level_slot > 0 ? std::optional<double>(row.level_slot) : std::nullopt;
    case SortKey::kLastFeed:
      return as_real(row.feed_day);
    case SortKey::kWorkCount:
      return as_real(row.work_count);
    case SortKey::kTotalWage:
      return row.total_wage;
    case SortKey::kTitle:
      return row.title_slot > 0 ? std::optional<double>(row.title_slot) : std::nullopt;
  }
  return std::nullopt;
}

// Accepts one leading '-' and up to 18 digits, so "-0" is 0 while "-", "1.5" or " 7" give nothing;
// unlike GameInteger, no text around the number is allowed.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Reads year/month/day, each part at most five digits, and packs it as year*10000 + month*100 +
// day so numeric order is date order: "2026/1/3" gives 20260103. The month must be 1..12 and the
// day 1..31; a fourth part leaves a slash in the day and fails.
std::optional<std::int64_t> DayNumber(std::string_view text) {
  std::int64_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t slash = i < 2 ? text.find('/') : text.size();
    if (slash == std::string_view::npos) return std::nullopt;
    const auto value = Digits(text.substr(0, slash), 99999);
    if (!value) return std::nullopt;
    parts[i] = *value;
    text.remove_prefix(std::min(text.size(), slash + 1));
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return std::nullopt;
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

// Pairs split on '&', then on the first '='; name and value are decoded before comparing. Unknown
// names are skipped, a later pair of the same name overrides an earlier one, and the first bad
// value stops the parse with its field and message, leaving fields already set in out.
std::optional<QueryError> ParseUserQuery(std::string_view query, UserQuery& out) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    const std::size_t equals = pair.find('=');
    const std::string name = PercentDecoded(pair.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(equals + 1));
    if (name == "sort") {
      if (!ParseSort(value, out.sort)) return QueryError{"sort", "不能按“" + value + "”排序"};
    } else if (name == "order") {
      if (value != "asc" && value != "desc") {
        return QueryError{"order", "排序方向只能是 asc 或 desc"};
      }
      out.descending = value == "desc";
    } else if (name == "q") {
      for (char c : value) {
        if (c < '0' || c > '9') return QueryError{"q", "QQ 号只能包含数字"};
      }
      if (value.size() > 20) return QueryError{"q", "QQ 号最多 20 位"};
      out.digits = value;
    } else if (name == "page") {
      // page at most 10^9 times per_page at most 200 stays far inside int64 when Find computes the
      // first row.
      const auto page = Digits(value, 1'000'000'000);
      if (!page || *page < 1) return QueryError{"page", "页码必须是正整数"};
      out.page = *page;
    } else if (name == "per_page") {
      const auto per_page = Digits(value, 200);
      if (!per_page || *per_page < 1) {
        return QueryError{"per_page", "每页人数必须是 1 到 200 之间的整数"};
      }
      out.per_page = *per_page;
    }
  }
  return std::nullopt;
}

// A name is a number only if it is all digits, at most 18, with no leading zero except "0" itself;
// "012" or "1e5" get kNotANumber and are ordered by QqTextBefore.
std::uint64_t QqNumber(std::string_view qq) {
  const auto number = Digits(qq, 999'999'999'999'999'999);
  if (!number || (qq.size() > 1 && qq.front() == '0')) return UserRow::kNotANumber;
  return static_cast<std::uint64_t>(*number);
}

// A stored text is flagged when it is not valid GBK or when SavedAsUtf8 accepts it.
bool NotGbk(std::string_view stored) { return !text::IsGbk(stored) || SavedAsUtf8(stored); }

UserRow MakeRow(const StoredUser& user) {
  UserRow row;
  // Each field with a stored value that NotGbk flags sets its bit in not_gbk at the position of
  // its UserField; absent values set nothing.
  const auto judge = [&row](UserField field, const std::optional<std::string_view>& stored) {
    if (stored && NotGbk(*stored))
      row.not_gbk |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(field));
  };
  judge(UserField::kQq, user.qq);
  judge(UserField::kFeedCount, user.feed_count);
  judge(UserField::kExperience, user.total);
  judge(UserField::kLastFeed, user.fed_on);
  judge(UserField::kWorkCount, user.work_count);
  judge(UserField::kTotalWage, user.wage_total);
  row.qq = text::GbkToUtf8(user.qq);
  row.qq_number = QqNumber(row.qq);
  // Counts go through GameInteger, so a text with no number shows as 0 rather than as missing.
  if (user.feed_count) row.feed_count = GameInteger(*user.feed_count);
  if (user.total) {
    row.experience = WholeNumber(*user.total);
    row.level_slot = QueryLevelSlot(*user.total);
    // Past the table the query shows the top level (for the totals the feed writes); the chart
    // still counts every whole-number total above 700 apart, as the peak.
    row.past_top = row.experience && *row.experience > 700;
  }
  if (user.fed_on) {
    row.last_feed = text::GbkToUtf8(*user.fed_on);
    row.feed_day = DayNumber(*user.fed_on);
  }
  if (user.work_count) row.work_count = GameInteger(*user.work_count);
  if (user.wage_total) {
    // Whole numbers are read exactly first; other texts go to strtod, and a finite value with at
    // least one character consumed is kept, so "12.5abc" gives 12.5 while "abc" or "inf" leave the
    // wage empty.
    if (const auto whole = WholeNumber(*user.wage_total)) {
      row.total_wage = static_cast<double>(*whole);
    } else {
      const std::string text(*user.wage_total);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end != text.c_str() && std::isfinite(value)) row.total_wage = value;
    }
  }
  // The work command's rule: a count in the work info file decides in place of the user's own.
  if (user.info_count) {
    row.title_slot = TitleSlotOf(*user.info_count);
  } else if (user.work_count) {
    row.title_slot = TitleSlotOf(*user.work_count);
  }
  return row;
}

// One order is kept per key and direction. It is reused while it covers every row and at least
// `needed` of them are sorted; otherwise the whole order is rebuilt from the rows.
const std::vector<std::uint32_t>& UserTable::Order(SortKey key, bool descending,
                                                   std::size_t needed) {
  needed = std::min(needed, rows_.size());
  SortedOrder& order = orders_[{key, descending}];
  if (order.indexes.size() == rows_.size() && order.sorted >= needed) return order.indexes;
  // Each row's sort value and number side by side, so the sort compares what it moves instead
  // of reaching into the rows.
  struct Keyed {
    double value;
    std::uint64_t qq;
    std::uint32_t index;
    bool has_value;
  };
  std::vector<Keyed> keyed(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::optional<double> value = SortValue(rows_[i], key);
    keyed[i] = {value.value_or(0), rows_[i].qq_number, static_cast<std::uint32_t>(i),
                value.has_value()};
  }
  const auto qq_before = [&](const Keyed& a, const Keyed& b) {
    // Two numbers compare by value; once either is not a number, both compare as text by
    // QqTextBefore.
    if (a.qq != UserRow::kNotANumber && b.qq != UserRow::kNotANumber) return a.qq < b.qq;
    return QqTextBefore(rows_[a.index], rows_[b.index]);
  };
  const auto before = [&](const Keyed& a, const Keyed& b) {
    if (key == SortKey::kQq) return descending ? qq_before(b, a) : qq_before(a, b);
    // Rows without a value follow all rows with one in either direction, and ties on value fall
    // back to QQ order ascending, even in a descending sort.
    if (a.has_value != b.has_value) return a.has_value;
    if (a.has_value && a.value != b.value) {
      return descending ? a.value > b.value : a.value < b.value;
    }
    return qq_before(a, b);
  };
  // With needed 30 of 10000 rows, only the first 30 positions are put in order and the rest stay
  // unordered; sorted records this, so a later call asking for more sorts again.
  if (needed < keyed.size()) {
    std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(needed),
                      keyed.end(), before);
  } else {
    std::sort(keyed.begin(), keyed.end(), before);
  }
  order.indexes.resize(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order.indexes[i] = keyed[i].index;
  order.sorted = needed;
  return order.indexes;
}

UserTable::Page UserTable::Find(const UserQuery& query) {
  Page page;
  // A page past the end starts at the end (and holds nothing), whatever the width of size_t.
  const std::int64_t wanted = (query.page - 1) * query.per_page;
  const std::size_t first = wanted < static_cast<std::int64_t>(rows_.size())
                                ? static_cast<std::size_t>(wanted)
                                : rows_.size();
  const auto limit = static_cast<std::size_t>(query.per_page);
  // Without a search the page is the sorted order's rows [first, first + limit); a search
  // counts its matches through the whole order.
  const auto& order =
      Order(query.sort, query.descending, query.digits.empty() ? first + limit : rows_.size());
  for (const std::uint32_t index : order) {
    const UserRow& row = rows_[index];
    // With a search, first and limit count matches rather than rows, and total ends as the number
    // of matches; without one, total is the row count.
    if (!query.digits.empty() && row.qq.find(query.digits) == std::string::npos) continue;
    if (page.total >= first && page.rows.size() < limit) page.rows.push_back(&row);
    ++page.total;
  }
  return page;
}

std::vector<const UserRow*> UserTable::Top(SortKey key, std::size_t count) {
  std::vector<const UserRow*> top;
  for (const std::uint32_t index : Order(key, true, count)) {
    // Rows without a value sort last, so the first such row ends the list; fewer than count rows
    // come back when fewer have a value.
    if (top.size() == count || !SortValue(rows_[index], key)) break;
    top.push_back(&rows_[index]);
  }
  return top;
}

UserTable& UserCache::Current() {
  const FileStamps stamps = CurrentStamps();
  // Rebuilt when there is no table yet, when a stamp changed, or when a stamp is not settled. The
  // old table is replaced, so row pointers from Find or Top hold only until the next rebuild.
  if (table_ == nullptr || stamps_ != stamps || !stamps.Settled()) {
    std::vector<UserRow> rows;
    // Reserves room for the previous count plus an eighth: 8000 rows reserve 9000.
    if (table_ != nullptr) rows.reserve(table_->rows().size() + table_->rows().size() / 8);
    ForEachUser([&](const StoredUser& user) { rows.push_back(MakeRow(user)); });
    table_ = std::make_unique<UserTable>(std::move(rows));
    stamps_ = stamps;
  }
  return *table_;
}

DisplayNames ReadDisplayNames() {
  DisplayNames names;
  const auto levels = ReadLevelNames();
  const auto titles = ReadTitles();
  // Each name's UTF-8 text and its flag share the slot index, which LevelName, TitleName and
  // NotGbkFields rely on.
  for (std::size_t i = 0; i < names.levels.size(); ++i) {
    names.levels[i] = text::GbkToUtf8(levels[i]);
    names.level_not_gbk[i] = NotGbk(levels[i]);
  }
  for (std::size_t i = 0; i < names.titles.size(); ++i) {
    names.titles[i] = text::GbkToUtf8(titles[i]);
    names.title_not_gbk[i] = NotGbk(titles[i]);
  }
  return names;
}

// Slot 0 means none and gives an empty name; slot n reads the name at index n - 1.
const std::string& LevelName(const UserRow& row, const DisplayNames& names) {
  static const std::string kNone;
  return row.level_slot > 0 ? names.levels[static_cast<std::size_t>(row.level_slot - 1)] : kNone;
}

const std::string& TitleName(const UserRow& row, const DisplayNames& names) {
  static const std::string kNone;
  return row.title_slot > 0 ? names.titles[static_cast<std::size_t>(row.title_slot - 1)] : kNone;
}

std::vector<std::string_view> NotGbkFields(const UserRow& row, const DisplayNames& names) {
  std::vector<std::string_view> fields;
  for (std::size_t field = 0; field < kUserFieldNames.size(); ++field) {
    bool not_gbk = (row.not_gbk >> field & 1u) != 0;
    // Level and title are not stored texts, so their flag comes from the shown name of the row's
    // slot; a row with slot 0 keeps its own bit.
    if (field == static_cast<std::size_t>(UserField::kLevel) && row.level_slot > 0) {
      not_gbk = names.level_not_gbk[static_cast<std::size_t>(row.level_slot - 1)];
    } else if (field == static_cast<std::size_t>(UserField::kTitle) && row.title_slot > 0) {
      not_gbk = names.title_not_gbk[static_cast<std::size_t>(row.title_slot - 1)];
    }
    if (not_gbk) fields.push_back(kUserFieldNames[field]);
  }
  return fields;
}

UserTable::LevelCounts UserTable::CountLevels() const {
  LevelCounts counts;
  for (const UserRow& row : rows_) {
    // past_top is checked first, so a row with a total above 700 is counted only there, even
    // though it also has a level slot.
    if (row.past_top) {
      ++counts.past_top;
    } else if (row.level_slot == 0) {
      ++counts.none;
    } else {
      ++counts.slots[static_cast<std::size_t>(row.level_slot - 1)];
    }
  }
  return counts;
}

}  // namespace robothost::records
