// The users table over real profile files with text that is not GBK: which fields of a row are
// flagged (a byte no GBK character starts with, and UTF-8 that pairs into GBK characters but
// only nonsense ones), which are not (GBK Chinese, ASCII, GBK's euro byte), and that reading
// leaves every stored byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/files.h"
#include "host/records/users.h"
#include "host/text/gbk.h"
#include "temp_dir.h"

namespace robothost::records {
namespace {

std::string Gbk(std::string_view utf8) { return text::Utf8ToGbk(utf8).text; }

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path FilePath(const std::filesystem::path& config, std::string_view name) {
  return config / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// What a UTF-8 editor leaves: the bytes of UTF-8 text in a file the games read as GBK. "昨天"
// pairs into GBK characters (nonsense ones); "2026年1月3日" does not even do that.
constexpr std::string_view kUtf8Yesterday = "昨天";
constexpr std::string_view kUtf8Date = "2026年1月3日";

TEST(UsersNotGbkTest, FlagsTheFieldsWhoseStoredTextIsNotGbk) {
  test_support::TempDir dir;
  const std::filesystem::path config = dir.path() / "config";
  std::filesystem::create_directories(config);
  UseRunDirectory(platform::NarrowSystemPath(dir.string()).value());

  // Level 1 in GBK, level 10 typed in UTF-8; title 1 with GBK's euro byte, title 5 in UTF-8.
  const std::string pets =
      Gbk("[等级设置]\r\n等级1=初生幼崽\r\n等级10=") + std::string(kUtf8Yesterday) + "\r\n" +
      Gbk("[10001]\r\n总经验=10\r\n时间=2026/1/3\r\n喂养次数=1\r\n") +
      Gbk("[10002]\r\n总经验=10\r\n时间=") + std::string(kUtf8Date) + "\r\n" +
      Gbk("[10003]\r\n总经验=700\r\n时间=") + std::string(kUtf8Yesterday) + "\r\n" +
      Gbk("[10004]\r\n总经验=10\r\n时间=昨天\r\n") + Gbk("[10005]\r\n总经验=10\r\n时间=2026/1/") +
      "\xB0\r\n" + Gbk("喂养次数=") + "\xEF\xBC\x93\r\n" + "[1000\xFF\x30]\r\n" +
      Gbk("总经验=10\r\n");
  const std::string work = Gbk("[称号配置]\r\n称号1=") + "\x80" + Gbk("打工\r\n称号5=") +
                           std::string(kUtf8Yesterday) + "\r\n" +
                           Gbk("[10001]\r\n打工次数=1\r\n总奖励=30\r\n") +
                           Gbk("[10003]\r\n打工次数=31\r\n总奖励=") + "\xA3\xB9\xA3\xB0" +
                           Gbk("\r\n[10004]\r\n打工次数=") + "\xEF\xBC\x91" + "\r\n";
  std::ofstream(FilePath(config, "宠物系统.ini"), std::ios::binary) << pets;
  std::ofstream(FilePath(config, "工作配置.ini"), std::ios::binary) << work;

  UserCache cache;
  const DisplayNames names = ReadDisplayNames();
  std::vector<std::pair<std::string, std::vector<std::string_view>>> flagged;
  for (const UserRow& row : cache.Current().rows()) {
    flagged.emplace_back(row.qq, NotGbkFields(row, names));
  }
  using Fields = std::vector<std::string_view>;
  const std::vector<std::pair<std::string, Fields>> expected = {
      // GBK and ASCII throughout, a GBK euro byte in the title: nothing flagged.
      {"10001", {}},
      // A UTF-8 date: bytes that start no GBK character.
      {"10002", {"last_feed"}},
      // UTF-8 that reads as GBK nonsense in the date, the top level's name (700) and the last
      // title's name (31 works); full-width digits in GBK (总奖励 "９０") are GBK.
      {"10003", {"level", "last_feed", "title"}},
      // "昨天" in GBK is GBK; a count in UTF-8 full-width digits is not.
      {"10004", {"work_count"}},
      // A lead byte cut off before the line's end, and a UTF-8 full-width digit.
      {"10005", {"feed_count", "last_feed"}},
      // A section name with a byte no GBK character starts with.
      {"1000\uFFFD0", {"qq"}},
  };
  EXPECT_EQ(flagged, expected);

  // The names are shown as read (mojibake and all), the euro byte as the euro sign.
  EXPECT_EQ(names.levels[0], "初生幼崽");
  EXPECT_FALSE(names.level_not_gbk[0]);
  EXPECT_TRUE(names.level_not_gbk[9]);
  EXPECT_EQ(names.titles[0], "€打工");
  EXPECT_FALSE(names.title_not_gbk[0]);
  EXPECT_TRUE(names.title_not_gbk[4]);

  // Reading changed no byte of either file.
  EXPECT_EQ(ReadBytes(FilePath(config, "宠物系统.ini")), pets);
  EXPECT_EQ(ReadBytes(FilePath(config, "工作配置.ini")), work);
}

// The rule on its own, for the texts an operator's files hold.
TEST(UsersNotGbkTest, TellsGbkFromUtf8AndBrokenBytes) {
  const struct {
    std::string stored;
    bool not_gbk;
  } kCases[] = {
      {"", false},
      {"2026/1/3", false},
      {Gbk("传说神兽"), false},
      {Gbk("初生幼崽") + "\x80", false},  // GBK's own euro byte
      {std::string(kUtf8Yesterday), true},
      {std::string(kUtf8Date), true},
      {"abc\xB0", true},   // a lead byte with nothing after it
      {"\xB0\x0D", true},  // or with a byte no GBK character ends with
      {"\xFF\xA1", true},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(NotGbk(test.stored), test.not_gbk) << test.stored;
  }
}

}  // namespace
}  // namespace robothost::records
