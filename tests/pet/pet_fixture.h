// Shared set-up of the pet command tests: the daily game set-up with the pet file and its ten
// level names, and the reply texts built from their pieces.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "daily_game_test.h"
#include "pet/pet_commands.h"

namespace pet_test {

inline constexpr const char* kUser = test_support::kGameUser;
inline constexpr const char* kToday = test_support::kGameToday;
inline constexpr std::array<const char*, 10> kLevelNames = {"破壳", "幼崽", "少年", "青年", "成年",
                                                            "精英", "勇士", "大师", "宗师", "传说"};

// "[等级设置]" with the ten names above, as the console window leaves it.
inline std::string LevelSection() {
  std::string text = "[等级设置]\r\n";
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    text += "等级" + std::to_string(i + 1) + "=" + kLevelNames[i] + "\r\n";
  }
  return text;
}

inline std::string FeedReply(std::string_view count, std::string_view total,
                             std::string_view level) {
  std::string reply = "[name]，恭喜你，喂养成功！[enter]喂养次数：";
  reply += count;
  reply += "次[enter]获得经验：10点！[enter]总经验：";
  reply += total;
  reply += "点[enter]当前等级：";
  reply += level;
  return reply;
}

inline std::string QueryReply(std::string_view level, std::string_view total,
                              std::string_view count) {
  std::string reply(level);
  reply += "[enter][name]，查询成功！[enter]喂养总经验：";
  reply += total;
  reply += "点！[enter]喂养次数：";
  reply += count;
  reply += "次";
  return reply;
}

inline constexpr char kAlreadyFed[] =
    "[name],今天你已经喂养过自己的宠物了。不要重复喂养！明天再来吧！";
inline constexpr char kTopReply[] =
    "[name].恭喜你！[enter]你已经到达了等级的巅峰！不需要再喂养了！";

class PetTest : public test_support::DailyGameTest {
 protected:
  PetTest() : DailyGameTest("宠物系统.ini", LevelSection()) {}

  std::string Feed(std::string_view sender = kUser) { return Call(pet::FeedPet, sender); }
  std::string Query(std::string_view sender = kUser) { return Call(pet::PetInfo, sender); }
  void WritePetFile(std::string_view user_sections) { WriteGameFile(user_sections); }
  std::string PetFileBytes() const { return GameFileBytes(); }

  const std::string& pet_file_ = game_file_;
};

}  // namespace pet_test
