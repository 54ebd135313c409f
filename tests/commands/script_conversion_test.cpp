// The 简体到繁体 and 繁体到简体 commands as the robot host calls them, through the exports.
#include <gtest/gtest.h>

#include <string>

#include "cqp/plugin_abi.h"
#include "plugin/export_layer.h"
#include "plugin/exports.h"
#include "temp_dir.h"

namespace {

using CommandExport = cqp::Export5;

class ScriptConversionTest : public ::testing::Test {
 protected:
  void TearDown() override { plugin::ReleaseAllSlots(); }

  // The operator's setting file, config/简繁转换.ini.
  void WriteSetting(const std::string& content) {
    test_support::WriteFile(run_directory_.ProfilePath("简繁转换.ini"), content);
  }

  // The converted text of `command`'s reply for `parameter`.
  static std::string Converted(CommandExport command, const std::string& parameter) {
    const std::string marker = "[enter]转换后的文字是：";
    const std::string reply = command(parameter.c_str(), "", "10000", "20000", "");
    return reply.substr(reply.find(marker) + marker.size());
  }

  test_support::RunDirectoryFixture run_directory_;
};

struct Case {
  const char* name;
  CommandExport command;
  const char* parameter;
  const char* expected_reply;
};

const Case kCases[] = {
    {"simplified to traditional", CqpToTraditional, "龙体",
     "[name]，你要转换的文字是：龙体[enter]转换后的文字是：龍體"},
    // This direction's first fragment has no colon before the echoed text.
    {"traditional to simplified", CqpToSimplified, "龍體",
     "[name]，你要转换的文字是龍體[enter]转换后的文字是：龙体"},
    {"already traditional", CqpToTraditional, "龍體",
     "[name]，你要转换的文字是：龍體[enter]转换后的文字是：龍體"},
    {"already simplified", CqpToSimplified, "龙体",
     "[name]，你要转换的文字是龙体[enter]转换后的文字是：龙体"},
    {"empty parameter", CqpToTraditional, "", "[name]，你要转换的文字是：[enter]转换后的文字是："},
    {"empty parameter", CqpToSimplified, "", "[name]，你要转换的文字是[enter]转换后的文字是："},
    {"absent parameter", CqpToTraditional, nullptr,
     "[name]，你要转换的文字是：[enter]转换后的文字是："},
    {"absent parameter", CqpToSimplified, nullptr,
     "[name]，你要转换的文字是[enter]转换后的文字是："},
    {"blanks and CR LF kept", CqpToTraditional, " 发 \r\n书 ",
     "[name]，你要转换的文字是： 发 \r\n书 [enter]转换后的文字是： 發 \r\n書 "},
    {"placeholders passed through", CqpToSimplified, "[name]發[enter]",
     "[name]，你要转换的文字是[name]發[enter][enter]转换后的文字是：[name]发[enter]"},
    {"mixed ASCII", CqpToTraditional, "QQ 123: 这是简体!",
     "[name]，你要转换的文字是：QQ 123: 这是简体![enter]转换后的文字是：QQ 123: 這是簡體!"},
    {"punctuation", CqpToSimplified, "「說」﹖",
     "[name]，你要转换的文字是「說」﹖[enter]转换后的文字是：‘说’？"},
};

TEST_F(ScriptConversionTest, RepliesWithTheEchoAndTheConversion) {
  for (const Case& c : kCases) {
    const char* reply = c.command(c.parameter, "ignored", "10000", "20000", "ignored");
    ASSERT_NE(reply, nullptr) << c.name;
    EXPECT_STREQ(reply, c.expected_reply) << c.name;
  }
}

TEST_F(ScriptConversionTest, ConvertingTheConvertedTextAgainChangesNothing) {
  const std::string marker = "[enter]转换后的文字是：";
  for (CommandExport command : {CqpToTraditional, CqpToSimplified}) {
    const std::string first = command("发髮國体「」‘’ a1", nullptr, nullptr, nullptr, nullptr);
    const std::string converted = first.substr(first.find(marker) + marker.size());
    const std::string second = command(converted.c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(second.substr(second.find(marker) + marker.size()), converted);
  }
}

// The standard each direction uses, as the operator names it in [简繁转换] of 简繁转换.ini;
// nothing usable there means OpenCC's own. Each text comes out differently in each standard.
TEST_F(ScriptConversionTest, UsesTheStandardTheSettingNames) {
  struct SettingCase {
    const char* setting;  // the file's content; nullptr: no file
    CommandExport command;
    const char* parameter;
    const char* converted;
  };
  constexpr const char* kSimplified = "为什么软件说明";
  constexpr const char* kTraditional = "跟著演算法抬升";
  const SettingCase cases[] = {
      {nullptr, CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {nullptr, CqpToSimplified, kTraditional, "跟著演算法抬升"},
      {"[简繁转换]\r\n简转繁=OpenCC\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=台湾\r\n", CqpToTraditional, kSimplified, "為什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=臺灣\r\n", CqpToTraditional, kSimplified, "為什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=台湾词汇\r\n", CqpToTraditional, kSimplified, "為什麼軟體說明"},
      {"[简繁转换]\r\n简转繁=香港\r\n", CqpToTraditional, kSimplified, "為什麼軟件説明"},
      {"[简繁转换]\r\n简转繁=s2tw\r\n", CqpToTraditional, kSimplified, "為什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=S2TWP\r\n", CqpToTraditional, kSimplified, "為什麼軟體說明"},
      {"[简繁转换]\r\n简转繁= \t香港\t \r\n", CqpToTraditional, kSimplified, "為什麼軟件説明"},
      {"[简繁转换]\r\n繁转简=OpenCC\r\n", CqpToSimplified, kTraditional, "跟著演算法抬升"},
      {"[简繁转换]\r\n繁转简=台灣\r\n", CqpToSimplified, kTraditional, "跟着演算法擡升"},
      {"[简繁转换]\r\n繁转简=臺灣詞彙\r\n", CqpToSimplified, kTraditional, "跟着算法擡升"},
      {"[简繁转换]\r\n繁转简=hk2s\r\n", CqpToSimplified, kTraditional, "跟著演算法擡升"},
      // Unusable values: empty, unknown, or OpenCC's name for the other direction.
      {"[简繁转换]\r\n简转繁=\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=日本\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=tw2s\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {"[简繁转换]\r\n繁转简=s2tw\r\n", CqpToSimplified, kTraditional, "跟著演算法抬升"},
      // Each direction reads its own key, in its own section.
      {"[简繁转换]\r\n繁转简=台湾\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
      {"[简繁转换]\r\n简转繁=台湾\r\n", CqpToSimplified, kTraditional, "跟著演算法抬升"},
      {"[其他]\r\n简转繁=台湾\r\n", CqpToTraditional, kSimplified, "爲什麼軟件說明"},
  };
  for (const SettingCase& c : cases) {
    if (c.setting != nullptr) WriteSetting(c.setting);
    EXPECT_EQ(Converted(c.command, c.parameter), c.converted)
        << (c.setting != nullptr ? c.setting : "no file");
  }
}

// The setting is read on every call, so a change takes effect with the next command.
TEST_F(ScriptConversionTest, ReadsTheSettingOnEveryCall) {
  WriteSetting("[简繁转换]\r\n简转繁=台湾\r\n");
  EXPECT_EQ(Converted(CqpToTraditional, "为"), "為");
  WriteSetting("[简繁转换]\r\n简转繁=OpenCC\r\n");
  EXPECT_EQ(Converted(CqpToTraditional, "为"), "爲");
}

}  // namespace
