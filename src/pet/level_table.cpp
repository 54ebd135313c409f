// The LevelTable as rows of key ranges with one slot per column, matched textually.
#include "pet/level_table.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace pet {
namespace {

// A slot value that stands for the feed column's top entry.
constexpr int kTop = 0;

// Every multiple of ten from `low` to `high` (both included) is a key whose entry is
// `feed_slot` in the feed column and `query_slot` in the query column.
struct LevelRow {
  int low;
  int high;
  int feed_slot;
  int query_slot;
};

// The two columns differ at 260, 630 and 690, where the query shows one level away from what
// the feed announces for the same total.
//
// The key 700: the feed column gives its top entry ("you have reached the peak"); the query
// column gives slot 10, so a pet at the peak shows the top level's name and that name is
// reachable from the query at all, while 640 to 690 stay at slot 9.
constexpr std::array<LevelRow, 13> kLevelRows = {{
    {0, 40, 1, 1},
    {50, 100, 2, 2},
    {110, 170, 3, 3},
    {180, 250, 4, 4},
    {260, 260, 4, 5},
    {270, 340, 5, 5},
    {350, 440, 6, 6},
    {450, 570, 7, 7},
    {580, 620, 8, 8},
    {630, 630, 9, 8},
    {640, 680, 9, 9},
    {690, 690, 10, 9},
    {700, 700, kTop, 10},
}};

constexpr int kHighestKey = 700;

// The row whose key text equals `total` byte for byte, if any. The keys are the decimal texts
// of 0, 10, ..., 700 with no sign, leading zero or decimals, so a total matches a key exactly
// when it is such a text: ASCII digits without a leading zero that read as a multiple of ten.
//
// A total of that form above 700 stands where the last key stands. The feed command keeps
// counting past the table (one more feed, ten more experience, every day), and a pet that has
// passed the peak is still at the peak: it gets the feed's top reply and the query's top
// level, instead of silence. Totals of any other form still match nothing.
const LevelRow* FindRow(std::string_view total) {
  if (total.empty() || (total.size() > 1 && total.front() == '0')) return nullptr;
  for (const char byte : total) {
    if (!common::IsAsciiDigit(byte)) return nullptr;
  }
  if (total.back() != '0') return nullptr;
  // Four digits or more are above 700 whatever their length, so their value is never computed.
  int value = kHighestKey;
  if (total.size() <= 3) {
    value = 0;
    for (const char byte : total) value = value * 10 + (byte - '0');
    value = std::min(value, kHighestKey);
  }
  for (const LevelRow& row : kLevelRows) {
    if (value >= row.low && value <= row.high) return &row;
  }
  return nullptr;
}

}  // namespace

LevelEntry LookUpFeedLevel(std::string_view total) {
  const LevelRow* row = FindRow(total);
  if (row == nullptr) return {};
  if (row->feed_slot == kTop) return {LevelEntry::Kind::kTop, 0};
  return {LevelEntry::Kind::kSlot, row->feed_slot};
}

LevelEntry LookUpQueryLevel(std::string_view total) {
  const LevelRow* row = FindRow(total);
  if (row == nullptr) return {};
  return {LevelEntry::Kind::kSlot, row->query_slot};
}

}  // namespace pet
