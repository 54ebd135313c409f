// ScriptConverter: the reference conversions, punctuation, phrases, the regional standards,
// and the byte walk over odd input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/script_converter.h"

namespace {

using commands::ConvertScript;
using commands::ScriptDirection;
using commands::ScriptStandard;

constexpr auto kToTraditional = ScriptDirection::kSimplifiedToTraditional;
constexpr auto kToSimplified = ScriptDirection::kTraditionalToSimplified;

struct Case {
  const char* name;
  ScriptDirection direction;
  std::string_view input;
  std::string_view expected;
};

const Case kCases[] = {
    {"reference simplified", kToTraditional, "龙体国书爱发简转换这", "龍體國書愛發簡轉換這"},
    {"traditional stays traditional", kToTraditional, "龍文字繁", "龍文字繁"},
    {"reference traditional", kToSimplified, "龍體國書愛發髮簡轉換這", "龙体国书爱发发简转换这"},
    {"simplified stays simplified", kToSimplified, "龙文字繁", "龙文字繁"},
    {"quotes to corner brackets", kToTraditional, "‘一’“二”", "「一」『二』"},
    {"corner brackets to quotes", kToSimplified, "「一」『二』〔三〕", "‘一’“二”［三］"},
    {"small-form marks", kToSimplified, "﹐﹑﹒﹔﹕﹖﹗", "，、。；：？！"},
    {"corner brackets stay", kToTraditional, "「」『』〔〕﹐﹗", "「」『』〔〕﹐﹗"},
    {"quotes stay", kToSimplified, "‘’“”，！", "‘’“”，！"},
    {"full-width letters and digits stay", kToTraditional,
     "０１２３４５６７８９ＡＢＣＸＹＺａｂｃｘｙｚ",
     "０１２３４５６７８９ＡＢＣＸＹＺａｂｃｘｙｚ"},
    {"full-width letters and digits stay", kToSimplified,
     "０１２３４５６７８９ＡＢＣＸＹＺａｂｃｘｙｚ",
     "０１２３４５６７８９ＡＢＣＸＹＺａｂｃｘｙｚ"},
    {"ASCII keeps its place", kToTraditional, "Hi 42, [name]\r\n龙!\t体~",
     "Hi 42, [name]\r\n龍!\t體~"},
    {"ASCII keeps its place", kToSimplified, "Hi 42, [enter]\r\n龍!\t體~",
     "Hi 42, [enter]\r\n龙!\t体~"},
    {"empty text", kToTraditional, "", ""},
    {"empty text", kToSimplified, "", ""},
    // 诚 becomes 誠, whose trail byte is 0x5C ('\'); 淺 has trail 0x5C and becomes 浅.
    {"trail byte 0x5C produced", kToTraditional, "诚\\", "誠\\"},
    {"trail byte 0x5C read", kToSimplified, "淺\\", "浅\\"},
    {"lone lead byte at the end", kToTraditional, "龙\xC1", "龍\xC1"},
    {"lone lead byte alone", kToSimplified, "\xFE", "\xFE"},
    // 0x80 and 0xFF swallow the next byte, so the walk is then out of step with 龙 (C1 FA).
    {"0x80 takes the next byte along", kToTraditional, "\x80\xC1\xFA", "\x80\xC1\xFA"},
    {"0xFF takes the next byte along", kToTraditional, "\xFF\xC1\xFA", "\xFF\xC1\xFA"},
    {"0xFF and an ASCII byte", kToTraditional,
     "\xFF"
     "A龙",
     "\xFF"
     "A龍"},
    {"0x80 at the end", kToSimplified, "龍\x80", "龙\x80"},
    // A pair whose second byte is no GBK trail is copied, and the walk still moves two bytes.
    {"trail 0x7F copied", kToTraditional, "\xC1\x7F龙", "\xC1\x7F龍"},
    {"trail below 0x40 copied", kToTraditional, "\xC1\x30\xC1\xFA", "\xC1\x30龍"},
    {"trail 0xFF copied", kToSimplified, "\xFD\xFF龍", "\xFD\xFF龙"},
    // Characters with more than one counterpart: the word decides, not the character table.
    {"头发", kToTraditional, "头发", "頭髮"},
    {"干净", kToTraditional, "干净", "乾淨"},
    {"关系", kToTraditional, "关系", "關係"},
    {"制作", kToTraditional, "制作", "製作"},
    {"注册", kToTraditional, "注册", "註冊"},
    {"頭髮", kToSimplified, "頭髮", "头发"},
    {"乾淨", kToSimplified, "乾淨", "干净"},
    {"關係", kToSimplified, "關係", "关系"},
    {"製作", kToSimplified, "製作", "制作"},
    {"註冊", kToSimplified, "註冊", "注册"},
    // Words where the character table's choice is the right one.
    {"table right", kToTraditional, "发展干部系统国家", "發展幹部系統國家"},
    {"table right", kToSimplified, "發展幹部系統國家", "发展干部系统国家"},
    {"words in a sentence", kToTraditional, "我的头发很干净，没关系。", "我的頭髮很乾淨，沒關係。"},
    // Longest match from the left: 奋斗 (奮鬥) is taken before 斗然 (斗然) can be.
    {"leftmost longest phrase", kToTraditional, "我们奋斗然后成功", "我們奮鬥然後成功"},
    // Anything between the characters of a word keeps it from being one.
    {"blank inside a word", kToTraditional, "头 发", "頭 發"},
    {"pair outside GBK inside a word", kToTraditional, "头\x81\x30发", "頭\x81\x30發"},
    {"0xFF pair inside a word", kToTraditional,
     "头\xFF"
     "A发",
     "頭\xFF"
     "A發"},
    {"lone lead byte after a word", kToTraditional, "头发\xC1", "頭髮\xC1"},
};

TEST(ScriptConverterTest, ConvertsTheCasesTable) {
  for (const Case& c : kCases) {
    const std::string converted = ConvertScript(c.input, c.direction);
    EXPECT_EQ(converted, c.expected) << c.name;
  }
}

// Every two-byte input, so every GBK code and every pair that is not one: the length stays,
// a pair outside the GBK ranges stays, and a code maps to a code the same table leaves alone.
TEST(ScriptConverterTest, EveryPairKeepsItsLengthAndConvertingTwiceEqualsOnce) {
  for (const ScriptDirection direction : {kToTraditional, kToSimplified}) {
    int changed = 0;
    for (unsigned first = 0; first < 0x100; ++first) {
      for (unsigned second = 0; second < 0x100; ++second) {
        const std::string input{static_cast<char>(first), static_cast<char>(second)};
        const std::string once = ConvertScript(input, direction);
        ASSERT_EQ(once.size(), 2u) << first << " " << second;
        const bool is_code =
            first >= 0x81 && first <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F;
        if (!is_code) {
          ASSERT_EQ(once, input) << std::hex << first << " " << second;
          continue;
        }
        const auto out_lead = static_cast<unsigned char>(once[0]);
        const auto out_trail = static_cast<unsigned char>(once[1]);
        ASSERT_TRUE(out_lead >= 0x81 && out_lead <= 0xFE && out_trail >= 0x40 &&
                    out_trail <= 0xFE && out_trail != 0x7F)
            << std::hex << first << " " << second;
        ASSERT_EQ(ConvertScript(once, direction), once) << std::hex << first << " " << second;
        if (once != input) ++changed;
      }
    }
    RecordProperty(direction == kToTraditional ? "changed_to_traditional" : "changed_to_simplified",
                   changed);
  }
}

// The same texts in each regional standard.
struct StandardCase {
  ScriptDirection direction;
  ScriptStandard standard;
  std::string_view input;
  std::string_view expected;
};

const StandardCase kStandardCases[] = {
    {kToTraditional, ScriptStandard::kOpenCC, "为什么软件说明", "爲什麼軟件說明"},
    {kToTraditional, ScriptStandard::kTaiwan, "为什么软件说明", "為什麼軟件說明"},
    {kToTraditional, ScriptStandard::kTaiwanPhrases, "为什么软件说明", "為什麼軟體說明"},
    {kToTraditional, ScriptStandard::kHongKong, "为什么软件说明", "為什麼軟件説明"},
    {kToSimplified, ScriptStandard::kOpenCC, "跟著演算法抬升", "跟著演算法抬升"},
    {kToSimplified, ScriptStandard::kTaiwan, "跟著演算法抬升", "跟着演算法擡升"},
    {kToSimplified, ScriptStandard::kTaiwanPhrases, "跟著演算法抬升", "跟着算法擡升"},
    {kToSimplified, ScriptStandard::kHongKong, "跟著演算法抬升", "跟著演算法擡升"},
    // Taiwan's words: 鼠标 is 滑鼠 and 演示文稿 the shorter 簡報, but U盘 stays U盤, since
    // 隨身碟 is longer than the word it would replace; back, 演算法 is the shorter 算法, but
    // 簡報 stays 简报 rather than the longer 演示文稿.
    {kToTraditional, ScriptStandard::kTaiwanPhrases, "U盘 鼠标 演示文稿", "U盤 滑鼠 簡報"},
    {kToSimplified, ScriptStandard::kTaiwanPhrases, "滑鼠 簡報 演算法", "鼠标 简报 算法"},
};

TEST(ScriptConverterTest, ConvertsInEachStandard) {
  for (const StandardCase& c : kStandardCases) {
    EXPECT_EQ(ConvertScript(c.input, c.direction, c.standard), c.expected) << c.input;
  }
}

// However its phrases match, the conversion never lengthens a text, and bytes that are not
// GBK characters come out as they went in: every standard, on words whose phrases change
// their length, cut by such bytes at every place.
TEST(ScriptConverterTest, NeverLongerAndOddBytesKept) {
  const std::string words[] = {"演算法使用者滑鼠簡報位元組", "用户演示文稿字节软件头发干净"};
  const std::string odd[] = {
      "\x80"
      "A",
      "\xFF\xFF", "\x81\x30", "\xC1"};
  for (const ScriptDirection direction : {kToTraditional, kToSimplified}) {
    for (const auto standard : {ScriptStandard::kOpenCC, ScriptStandard::kTaiwan,
                                ScriptStandard::kTaiwanPhrases, ScriptStandard::kHongKong}) {
      for (const std::string& text : words) {
        for (std::size_t cut = 0; cut <= text.size(); cut += 2) {
          for (const std::string& bytes : odd) {
            // A lone lead byte stays one only at the end.
            const std::string before = text.substr(0, cut);
            const std::string after = bytes == "\xC1" ? "" : text.substr(cut);
            const std::string text_cut = before + bytes + after;
            const std::string converted = ConvertScript(text_cut, direction, standard);
            ASSERT_LE(converted.size(), text_cut.size());
            const std::string left = ConvertScript(before, direction, standard);
            const std::string right = ConvertScript(after, direction, standard);
            EXPECT_EQ(converted, left + bytes + right)
                << static_cast<int>(standard) << " " << cut << " " << bytes.size();
          }
        }
      }
    }
  }
}

TEST(ScriptConverterTest, InputIsLeftAsItWas) {
  const std::string input = "龙体";
  const std::string converted = ConvertScript(input, kToTraditional);
  EXPECT_EQ(input, "龙体");
  EXPECT_EQ(converted, "龍體");
}

}  // namespace
