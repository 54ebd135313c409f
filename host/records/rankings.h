// The chat's leaderboards, from the table of users: a group's top ten by pet experience or by
// total wage, and one member's places in the group and among all users with the distance to the
// place above. A place is a position in the console's leaderboard order (UserTable::Ranking:
// largest first, ties by QQ number ascending) with only the group's members kept, so a group
// holding exactly the console's users ranks them as the console does; users whose value cannot
// be read are left out, never shown as zero. Replies are the host's own texts, in UTF-8.
// Records thread (the table and the names are read there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/host_commands.h"
#include "host/records/users.h"

namespace robothost::records {

// Whom a leaderboard ranks: the members of a QQ group, or every user of the records (the
// terminal's one group).
struct Audience {
  bool everyone = false;
  // Members by QQ number, with the name the group shows (card, else nickname; may be empty).
  // With `everyone`, only the names the host knows.
  std::unordered_map<std::uint64_t, std::string> names;
};

enum class Board { kExperience, kWage };

inline constexpr std::size_t kTopCount = 10;

// "本群宠物经验排行：" and a line per place ("第1名 小红 260点 身手敏捷"), at most kTopCount;
// the wage board likewise with the total wage and the title. A member is named by their name
// in `audience`, else by their QQ number.
std::string TopReply(UserTable& table, Board board, const Audience& audience,
                     const DisplayNames& names);

// The places of the user whose section is `asker_qq` on both boards, in the group (counted as
// a member whether or not `audience` lists them) and among all users, each with the distance
// to the place above; "暂无排名" on a board where they have no readable value.
std::string MyRankReply(UserTable& table, const Audience& audience, std::string_view asker_qq,
                        std::string_view asker_name);

// Whether the host command `command` is one of the leaderboards answered here.
bool IsLeaderboard(HostCommandId command);

// The reply to the leaderboard command `command` asked by `asker_qq` (named `asker_name`) for
// `audience`, with the level names and titles as the files hold them now.
std::string LeaderboardReply(HostCommandId command, UserTable& table, const Audience& audience,
                             std::string_view asker_qq, std::string_view asker_name);

}  // namespace robothost::records
