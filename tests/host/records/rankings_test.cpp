// The chat's leaderboards over real profile files: who is ranked (members with a readable
// value), in which order (the console's: value, then QQ number), the names and units shown, the
// distances to the place above, and level names as the files hold them at each reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/files.h"
#include "host/records/rankings.h"
#include "host/text/gbk.h"
#include "temp_dir.h"

namespace robothost::records {
namespace {

// A profile file as the games leave it: the UTF-8 `text` written in GBK.
void WriteProfile(const std::filesystem::path& config, std::string_view name,
                  std::string_view text) {
  const std::u8string file_name(name.begin(), name.end());
  std::ofstream(config / std::filesystem::path(file_name), std::ios::binary)
      << text::Utf8ToGbk(text).text;
}

constexpr std::string_view kLevels =
    "[等级设置]\r\n等级1=初生幼崽\r\n等级5=身手敏捷\r\n等级10=传说神兽\r\n";

// Members 10001 and 10002 tie on experience, 9999 trails; 10003 has no records, 10004 only
// unreadable ones; 20000 leads but is not a member, and "abc" is no QQ number at all.
constexpr std::string_view kPets =
    "[10001]\r\n总经验=260\r\n"
    "[10002]\r\n总经验=260\r\n"
    "[9999]\r\n总经验=10\r\n"
    "[10004]\r\n总经验=很多\r\n"
    "[20000]\r\n总经验=700\r\n"
    "[abc]\r\n总经验=690\r\n";
constexpr std::string_view kWork =
    "[称号配置]\r\n称号1=打工新人\r\n称号5=商业大亨\r\n"
    "[10001]\r\n打工次数=30\r\n总奖励=900\r\n"
    "[9999]\r\n打工次数=1\r\n总奖励=30\r\n"
    "[10004]\r\n打工次数=3\r\n总奖励=\r\n"
    "[20000]\r\n打工次数=2\r\n总奖励=60.5\r\n";

class RankingsTest : public ::testing::Test {
 protected:
  RankingsTest() {
    std::filesystem::create_directories(config());
    UseRunDirectory(platform::NarrowSystemPath(dir_.string()).value());
    WriteProfile(config(), "宠物系统.ini", std::string(kLevels) + std::string(kPets));
    WriteProfile(config(), "工作配置.ini", kWork);
    group_.names = {{10001, "阿甲"}, {10002, "乙\n二"}, {9999, ""}, {10003, "丙"}, {10004, "丁"}};
  }

  std::filesystem::path config() const { return dir_.path() / "config"; }

  std::string Reply(HostCommandId command, const Audience& audience,
                    std::string_view asker = "10002", std::string_view name = "乙") {
    return LeaderboardReply(command, users_.Current(), audience, asker, name);
  }

  test_support::TempDir dir_;
  UserCache users_;
  Audience group_;
};

TEST_F(RankingsTest, RepliesRankTheGroupsReadableRecordsAsTheConsoleOrdersThem) {
  Audience everyone;
  everyone.everyone = true;
  everyone.names = {{10001, "阿甲"}};
  Audience empty;
  const struct {
    const char* what;
    HostCommandId command;
    const Audience* audience;
    const char* asker;
    std::string_view reply;
  } kCases[] = {
      {"experience, ties by QQ, a name on one line, a number for no name",
       HostCommandId::kExperienceBoard, &group_, "10002",
       "本群宠物经验排行：\n"
       "第1名 阿甲 260点 身手敏捷\n"
       "第2名 乙 二 260点 身手敏捷\n"
       "第3名 9999 10点 初生幼崽"},
      {"wage with titles; an empty total is left out", HostCommandId::kWageBoard, &group_, "10002",
       "本群工资排行：\n"
       "第1名 阿甲 900W 商业大亨\n"
       "第2名 9999 30W 打工新人"},
      {"everyone: past the top has no level, a name that is no number",
       HostCommandId::kExperienceBoard, &everyone, "10002",
       "本群宠物经验排行：\n"
       "第1名 20000 700点 传说神兽\n"
       "第2名 abc 690点\n"
       "第3名 阿甲 260点 身手敏捷\n"
       "第4名 10002 260点 身手敏捷\n"
       "第5名 9999 10点 初生幼崽"},
      {"a group without readable records", HostCommandId::kExperienceBoard, &empty, "10002",
       "本群还没有宠物经验的记录。"},
      {"a group without wages", HostCommandId::kWageBoard, &empty, "10002",
       "本群还没有工资的记录。"},
      {"my rank: a tie above, no wage", HostCommandId::kMyRank, &group_, "10002",
       "乙的排名：\n"
       "宠物经验 260点：本群第2名/3人，与第1名同分；全部用户第4名/5人，与第3名同分\n"
       "工资：暂无排名"},
      {"my rank: the asker counts in the group though the list lacks them", HostCommandId::kMyRank,
       &empty, "9999",
       "乙的排名：\n"
       "宠物经验 10点：本群第1名/1人；全部用户第5名/5人，距第4名差250点\n"
       "工资 30W：本群第1名/1人；全部用户第3名/3人，距第2名差30.5W"},
      {"my rank: unreadable records rank nowhere", HostCommandId::kMyRank, &group_, "10004",
       "乙的排名：\n宠物经验：暂无排名\n工资：暂无排名"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Reply(c.command, *c.audience, c.asker), c.reply) << c.what;
  }
  // A first place has no one above; a fraction of a wage keeps its digits.
  EXPECT_EQ(Reply(HostCommandId::kMyRank, group_, "20000", ""),
            "20000的排名：\n"
            "宠物经验 700点：本群第1名/4人；全部用户第1名/5人\n"
            "工资 60.5W：本群第2名/3人，距第1名差839.5W；全部用户第2名/3人，距第1名差839.5W");
}

// A group of exactly the console's users gets the console's leaderboard, place by place.
TEST_F(RankingsTest, AGroupOfEveryUserMatchesTheConsolesTopTen) {
  std::string pets(kLevels);
  for (int i = 0; i < 30; ++i) {
    pets += "[" + std::to_string(50000 + (i * 7) % 30) +
            "]\r\n总经验=" + std::to_string(i % 4 * 10) + "\r\n";
  }
  WriteProfile(config(), "宠物系统.ini", pets);
  UserTable& table = users_.Current();
  Audience everyone;
  everyone.everyone = true;
  std::string expected = "本群宠物经验排行：";
  int place = 0;
  const DisplayNames names = ReadDisplayNames();
  for (const UserRow* row : table.Top(SortKey::kExperience, kTopCount)) {
    expected += "\n第" + std::to_string(++place) + "名 " + row->qq + " " +
                std::to_string(*row->experience) + "点 " + LevelName(*row, names);
  }
  EXPECT_EQ(place, 10);
  EXPECT_EQ(TopReply(table, Board::kExperience, everyone, names), expected);
}

TEST_F(RankingsTest, ARenamedLevelShowsItsNewNameAtTheNextReply) {
  const std::string before = Reply(HostCommandId::kExperienceBoard, group_);
  EXPECT_NE(before.find("身手敏捷"), std::string::npos) << before;
  WriteProfile(config(), "宠物系统.ini",
               "[等级设置]\r\n等级1=小不点\r\n等级5=飞檐走壁\r\n" + std::string(kPets));
  const std::string after = Reply(HostCommandId::kExperienceBoard, group_);
  EXPECT_NE(after.find("第1名 阿甲 260点 飞檐走壁"), std::string::npos) << after;
  EXPECT_NE(after.find("第3名 9999 10点 小不点"), std::string::npos) << after;
}

}  // namespace
}  // namespace robothost::records
