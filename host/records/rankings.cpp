// Walking the table's leaderboard order for a group.
#include "host/records/rankings.h"

#include <cmath>
#include <cstdio>

namespace robothost::records {
namespace {

// The experience board sorts by experience; every other board sorts by total wage.
SortKey KeyOf(Board board) {
  return board == Board::kExperience ? SortKey::kExperience : SortKey::kTotalWage;
}

bool Includes(const Audience& audience, const UserRow& row) {
  // A row counts as in the group only by its numeric QQ, unless the audience is everyone.
  return audience.everyone || audience.names.contains(row.qq_number);
}

// A name on one line of the reply: line breaks in a group card would break the layout.
std::string OneLine(std::string_view name) {
  std::string line(name);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

std::string NameOf(const Audience& audience, const UserRow& row) {
  // The group card is used only for a numeric QQ with a non-empty card; otherwise the row's own QQ
  // text is shown.
  if (row.qq_number != UserRow::kNotANumber) {
    const auto found = audience.names.find(row.qq_number);
    if (found != audience.names.end() && !found->second.empty()) return OneLine(found->second);
  }
  return row.qq;
}

// A wage as the work command writes one: a whole number without decimals; a hand-edited
// fraction with up to 13 significant digits.
std::string WageText(double wage) {
  // Whole values below 1e15 print as integers, e.g. 900.0 gives "900"; the bound keeps the cast
  // within int64. Other values, e.g. 12.5, print as "12.5".
  if (std::abs(wage) < 1e15 && wage == std::floor(wage)) {
    return std::to_string(static_cast<std::int64_t>(wage));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.13g", wage);
  return text;
}

// A row's value on the board with its unit: "260点", "900W".
std::string ValueText(const UserRow& row, Board board) {
  // These dereferences rely on callers passing only rows that passed SortValue for this board.
  if (board == Board::kExperience) return std::to_string(*row.experience) + "点";
  return WageText(*row.total_wage) + "W";
}

// How far `row` stands below `above` on the board, with its unit.
std::string GapText(const UserRow& above, const UserRow& row, Board board) {
  // The gap is above minus row: above 300, row 260 gives "40点".
  if (board == Board::kExperience)
    return std::to_string(*above.experience - *row.experience) + "点";
  return WageText(*above.total_wage - *row.total_wage) + "W";
}

bool SameValue(const UserRow& a, const UserRow& b, Board board) {
  return board == Board::kExperience ? *a.experience == *b.experience
                                     : *a.total_wage == *b.total_wage;
}

// One user's place in a list of ranked users.
struct Standing {
  std::size_t place = 0;  // 1-based; 0: not in the list
  std::size_t count = 0;  // users in the list
  const UserRow* above = nullptr;
};

// Place 3 of 10, two points behind the row above, gives "本群第3名/10人，距第2名差2点", and equal values give
// "，与第2名同分". A standing with no row above (first place) ends after the count.
std::string StandingText(std::string_view list, const Standing& standing, const UserRow& row,
                         Board board) {
  std::string text = std::string(list) + "第" + std::to_string(standing.place) + "名/" +
                     std::to_string(standing.count) + "人";
  if (standing.above == nullptr) return text;
  const std::string previous = "第" + std::to_string(standing.place - 1) + "名";
  if (SameValue(*standing.above, row, board)) return text + "，与" + previous + "同分";
  return text + "，距" + previous + "差" + GapText(*standing.above, row, board);
}

// A single walk fills two standings. `all` counts every row with a value; `group` counts audience
// rows plus the asker, so the asker gets a group place even without a card. `last` and
// `last_in_group` trail one row behind to supply the row just above.
std::string BoardLine(UserTable& table, Board board, const Audience& audience,
                      std::string_view asker_qq) {
  const SortKey key = KeyOf(board);
  Standing group;
  Standing all;
  const UserRow* mine = nullptr;
  const UserRow* last_in_group = nullptr;
  const UserRow* last = nullptr;
  for (const std::uint32_t index : table.Ranking(key)) {
    const UserRow& row = table.rows()[index];
    if (!SortValue(row, key)) break;  // the users without a value come last
    const bool asker = row.qq == asker_qq;
    ++all.count;
    if (asker) {
      mine = &row;
      all.place = all.count;
      all.above = last;
    }
    last = &row;
    if (asker || Includes(audience, row)) {
      ++group.count;
      if (asker) {
        group.place = group.count;
        group.above = last_in_group;
      }
      last_in_group = &row;
    }
  }
  const std::string_view label = board == Board::kExperience ? "宠物经验" : "工资";
  // The asker has no row with a value on this board.
  if (mine == nullptr) return std::string(label) + "：暂无排名";
  return std::string(label) + " " + ValueText(*mine, board) + "：" +
         StandingText("本群", group, *mine, board) + "；" +
         StandingText("全部用户", all, *mine, board);
}

}  // namespace

std::string TopReply(UserTable& table, Board board, const Audience& audience,
                     const DisplayNames& names) {
  const SortKey key = KeyOf(board);
  std::string lines;
  std::size_t place = 0;
  // Places are numbered within the group: rows outside the audience are skipped without using a
  // place. The walk stops after kTopCount listed rows or at the first row without a value.
  for (const std::uint32_t index : table.Ranking(key)) {
    const UserRow& row = table.rows()[index];
    if (place == kTopCount || !SortValue(row, key)) break;
    if (!Includes(audience, row)) continue;
    const std::string& label =
        board == Board::kExperience ? LevelName(row, names) : TitleName(row, names);
    lines += "\n第" + std::to_string(++place) + "名 " + NameOf(audience, row) + " " +
             ValueText(row, board);
    // The level name or title is appended only when the user has a non-empty one.
    if (!label.empty()) lines.append(" ").append(OneLine(label));
  }
  if (board == Board::kExperience) {
    // When no group row was listed, a no-records sentence replaces the heading.
    return place == 0 ? "本群还没有宠物经验的记录。" : "本群宠物经验排行：" + lines;
  }
  return place == 0 ? "本群还没有工资的记录。" : "本群工资排行：" + lines;
}

std::string MyRankReply(UserTable& table, const Audience& audience, std::string_view asker_qq,
                        std::string_view asker_name) {
  // The heading uses the asker's name, or their QQ when the name is empty, followed by one line
  // per board, experience first.
  return OneLine(asker_name.empty() ? asker_qq : asker_name) + "的排名：\n" +
         BoardLine(table, Board::kExperience, audience, asker_qq) + "\n" +
         BoardLine(table, Board::kWage, audience, asker_qq);
}

// The group on and off commands are switches, not leaderboards; any other value also returns
// false.
bool IsLeaderboard(HostCommandId command) {
  switch (command) {
    case HostCommandId::kExperienceBoard:
    case HostCommandId::kWageBoard:
    case HostCommandId::kMyRank:
      return true;
    case HostCommandId::kGroupOff:
    case HostCommandId::kGroupOn:
      return false;
  }
  return false;
}

std::string LeaderboardReply(HostCommandId command, UserTable& table, const Audience& audience,
                             std::string_view asker_qq, std::string_view asker_name) {
  // Display names are read fresh for each board request. The switch commands fall through to an
  // empty reply.
  switch (command) {
    case HostCommandId::kExperienceBoard:
      return TopReply(table, Board::kExperience, audience, ReadDisplayNames());
    case HostCommandId::kWageBoard:
      return TopReply(table, Board::kWage, audience, ReadDisplayNames());
    case HostCommandId::kMyRank:
      return MyRankReply(table, audience, asker_qq, asker_name);
    case HostCommandId::kGroupOff:
    case HostCommandId::kGroupOn:
      break;
  }
  return {};
}

}  // namespace robothost::records
