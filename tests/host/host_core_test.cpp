// The robot host's core: descriptor reading, trigger matching, placeholders, the GBK/UTF-8
// conversions and the example config set-up. Plain literals here are GBK (as the plugin's
// texts are); u8 literals are the terminal's UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/config_setup.h"
#include "host/core/descriptor.h"
#include "host/core/host_commands.h"
#include "host/core/options.h"
#include "host/core/placeholders.h"
#include "host/core/run_directory.h"
#include "host/core/secret.h"
#include "host/core/settings_encoding.h"
#include "host/core/trigger.h"
#include "host/platform/files.h"
#include "host/platform/library.h"
#include "host/text/gbk.h"
#include "host/text/utf8.h"
#include "plugin/info_export.h"
#include "temp_dir.h"

namespace robothost {
namespace {

using text::EscapeInvalidUtf8;
using text::GbkConversion;
using text::GbkError;
using text::GbkToUtf8;
using text::Utf8ToGbk;

// Copies the bytes of a UTF-8 literal into a std::string, one char8_t to one char, with no
// conversion, so u8 texts compare with the std::string values the host returns.
std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// Parses the plugin's own descriptor. A failed parse is recorded as a non-fatal expectation and
// whatever entries were read are still returned, so the caller's own size assertions report the
// shortfall next.
std::vector<CommandEntry> PluginCommands() {
  std::vector<CommandEntry> entries;
  const Status parsed = ParseDescriptor(plugin::DescriptorText(), entries);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return entries;
}

// --- descriptor ------------------------------------------------------------------------------

TEST(DescriptorTest, ReadsThePluginsNineEntries) {
  // The vector keeps the descriptor's order, so an index here is the entry's position in the
  // plugin's text.
  const std::vector<CommandEntry> entries = PluginCommands();
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0].title, "宠物喂养");
  EXPECT_EQ(entries[0].trigger_prefix, "@喂养");
  EXPECT_FALSE(entries[0].TakesParameter());
  // The guessing entry fills every field: a prefix, a hint for the parameter, and a suffix that
  // closes it.
  const CommandEntry& guess = entries[3];
  EXPECT_EQ(guess.version, "1.0");
  EXPECT_EQ(guess.author, "Morvel");
  EXPECT_EQ(guess.trigger_prefix, "@猜数[");
  EXPECT_EQ(guess.param_hint, "数字");
  EXPECT_EQ(guess.trigger_suffix, "]");
  EXPECT_EQ(guess.export_name, "猜大小");
  EXPECT_EQ(guess.fixed_flag, "1");
  EXPECT_EQ(guess.fixed_truth, "假");
  EXPECT_EQ(entries[8].export_name, "T人");
  // The names the running status shows.
  EXPECT_EQ(CommandName(entries[0]), Utf8(u8"@喂养"));
  // A trigger that takes a parameter is named with "…" where the hint would go, keeping its prefix
  // and suffix.
  EXPECT_EQ(CommandName(guess), Utf8(u8"@猜数[…]"));
}

TEST(DescriptorTest, AcceptsBareLineFeeds) {
  std::string text = plugin::DescriptorText();
  // Each pass erases only the '\r' of the first remaining "\r\n" and searches again from the
  // start, since erasing shifts the rest; the loop ends when no pair is left.
  for (std::string::size_type at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  std::vector<CommandEntry> entries;
  const Status parsed = ParseDescriptor(text, entries);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[4].export_name, "简体到繁体");
}

TEST(DescriptorTest, RefusesMalformedTexts) {
  // A single complete entry: ten CRLF-ended lines in the field order checked above, with an empty
  // hint and suffix, so "@a" takes no parameter.
  const std::string one = "t\r\n1.0\r\nMorvel\r\nd\r\n@a\r\n\r\n\r\nA\r\n1\r\n假\r\n";
  const struct {
    const char* what;
    std::string text;
    // How many entries the parser had appended before it refused. Entries read before the refusal
    // stay in the output vector.
    std::size_t entries_read;
  } kCases[] = {
      {"empty", "", 0},
      {"short entry", "t\r\n1.0\r\nMorvel\r\n", 0},
      {"no separator", one + one, 1},
      {"separator without empty line", one + "-----\r\n" + one, 1},
      {"short second entry", one + "\r\n-----\r\nt\r\n", 1},
  };
  // Each malformed text must fail with a non-empty message. With "no separator", for example, the
  // second entry's title comes where the separator belongs, so only the first entry is counted.
  for (const auto& c : kCases) {
    std::vector<CommandEntry> entries;
    const Status parsed = ParseDescriptor(c.text, entries);
    EXPECT_FALSE(parsed.ok()) << c.what;
    EXPECT_FALSE(parsed.message().empty()) << c.what;
    EXPECT_EQ(entries.size(), c.entries_read) << c.what;
  }
  std::vector<CommandEntry> entries;
  // The accepted joint between entries: an empty line, then a line of five dashes.
  const Status parsed = ParseDescriptor(one + "\r\n-----\r\n" + one, entries);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(entries.size(), 2u);
}

// --- triggers --------------------------------------------------------------------------------

TEST(TriggerTest, MatchesLinesAgainstThePluginsTriggers) {
  const std::vector<CommandEntry> commands = PluginCommands();
  const struct {
    std::string line;
    // std::nullopt means no entry is expected to match the line.
    std::optional<std::string> export_name;
    std::string parameter;
  } kCases[] = {
      {"@喂养", "喂养宠物", ""},
      {"@命令表", "功能表", ""},
      {"@猜数[50]", "猜大小", "50"},
      {"@猜数[]", "猜大小", ""},        // an empty parameter still calls
      {"@猜数[ 5 ]", "猜大小", " 5 "},  // nothing is trimmed
      {"@猜数[a]]", "猜大小", "a]"},    // the last "]" closes
      {"@简-繁[龙体]", "简体到繁体", "龙体"},
      {"@T[23456]", "T人", "23456"},
      {"@喂养 ", std::nullopt, ""},
      {" @喂养", std::nullopt, ""},
      {"@喂养宠物", std::nullopt, ""},
      {"@功能表", "功能表", ""},  // the menu lists it: the menu's alias
      {"@功能表 ", std::nullopt, ""},
      {"@功能表[1]", std::nullopt, ""},
      {"@猜数[50", std::nullopt, ""},
      {"@猜数", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    const std::optional<TriggerMatch> match = MatchTrigger(commands, c.line);
    // ASSERT rather than EXPECT: a line that matches when it should not, or the reverse, ends the
    // test before the match is dereferenced.
    ASSERT_EQ(match.has_value(), c.export_name.has_value()) << c.line;
    if (!match) continue;
    // The match points at an entry inside `commands`, so the vector has to outlive it.
    EXPECT_EQ(match->entry->export_name, *c.export_name) << c.line;
    EXPECT_EQ(match->parameter, c.parameter) << c.line;
  }
}

TEST(TriggerTest, TheSecondByteOfAChineseCharacterIsNeverTheClosingBracket) {
  const std::vector<CommandEntry> commands = PluginCommands();
  // 0x81 0x5D is one GBK character whose second byte is ']'.
  EXPECT_FALSE(MatchTrigger(commands, "@猜数[\x81\x5D").has_value());
  // With a free-standing ']' after it, the whole two-byte character becomes the parameter.
  const std::optional<TriggerMatch> match = MatchTrigger(commands, "@猜数[\x81\x5D]");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->parameter, "\x81\x5D");
}

TEST(TriggerTest, FirstMatchingEntryWinsAndEmptyPrefixesMatchNothing) {
  // Three value-initialised entries with every field empty; only the fields set below differ.
  std::vector<CommandEntry> commands(3);
  commands[0].export_name = "empty";  // no prefix: never matches, not even the empty line
  commands[1].trigger_prefix = "!";
  commands[1].trigger_suffix = "!";
  commands[1].export_name = "first";
  commands[2].trigger_prefix = "!!";
  commands[2].export_name = "second";
  EXPECT_FALSE(MatchTrigger(commands, "").has_value());
  ASSERT_TRUE(MatchTrigger(commands, "!!").has_value());
  // "!!" splits as prefix "!", an empty parameter and suffix "!". Entry 1 comes before entry 2 and
  // wins, although entry 2's prefix "!!" is the whole line.
  EXPECT_EQ(MatchTrigger(commands, "!!")->entry->export_name, "first");
  // For "!", entry 1's prefix takes the only byte and leaves none for its suffix, and entry 2's
  // prefix is longer than the line.
  EXPECT_FALSE(MatchTrigger(commands, "!").has_value());  // prefix and suffix may not overlap
}

// --- the host's own commands ----------------------------------------------------------------

// The settings (terminal assignments) against the real plugin's triggers: the triggers in
// effect (GBK), or the start-time refusal.
TEST(HostCommandsTest, SettingsChangeOrTurnOffTriggersAndThePluginsAreRefused) {
  // The plugin's entries are passed in because every host trigger is checked against them before
  // it is accepted.
  const std::vector<CommandEntry> plugin = PluginCommands();
  const struct {
    std::vector<std::u8string_view> assignments;
    // An empty list with an empty refusal is also possible: turning every command off is accepted.
    std::vector<std::string> triggers;  // in effect, in table order; empty when refused
    std::u8string_view refusal;         // part of the message when refused
  } kCases[] = {
      {{}, {"@排行榜", "@排行榜[工资]", "@我的排名", "@关闭宠物", "@开启宠物"}, u8""},
      {{u8"leaderboard=@榜单", u8"my_rank=", u8"group_on=@开机"},
       {"@榜单", "@排行榜[工资]", "@关闭宠物", "@开机"},
       u8""},
      {{u8"leaderboard=@A", u8"leaderboard=@B", u8"group_off=", u8"group_on="},
       {"@B", "@排行榜[工资]", "@我的排名"},
       u8""},
      {{u8"leaderboard=", u8"wage_leaderboard=", u8"my_rank=", u8"group_off=", u8"group_on="},
       {},
       u8""},
      {{u8"group_off=@开启宠物"}, {}, u8"group_off 和 group_on 的触发词都是"},
      // The plugin answers these lines already: a trigger without a parameter, and a line that
      // a trigger with one takes.
      {{u8"my_rank=@命令表"}, {}, u8"已被插件的命令 @命令表 使用"},
      {{u8"wage_leaderboard=@猜数[工资]"}, {}, u8"已被插件的命令 @猜数[…] 使用"},
      {{u8"my_rank=@排行榜"}, {}, u8"leaderboard 和 my_rank 的触发词都是"},
      {{u8"leaderboard=@排行😀"}, {}, u8"GBK 无法表示的字符“😀”"},
      {{u8"leaderboard=@排\n行"}, {}, u8"不能包含换行"},
      {{u8"ranking=@排行"}, {}, u8"没有名为 ranking 的主机命令（可用：leaderboard、"},
      {{u8"leaderboard"}, {}, u8"应当形如 名称=触发词"},
  };
  // Assignments are read in order and reading stops at the first refusal; resolution runs only
  // when all were read. A refusal can therefore come from either step, and only part of its
  // message is checked. In the repeat case the later "leaderboard=@B" replaces "@A", and an empty
  // value such as "my_rank=" drops that command from the list.
  for (const auto& c : kCases) {
    HostCommandSettings settings;
    Status read;
    for (const std::u8string_view assignment : c.assignments) {
      if (read.ok()) read = ReadHostTriggerAssignment(settings, Utf8(assignment));
    }
    std::vector<HostCommand> commands;
    if (read.ok()) read = ResolveHostCommands(settings, plugin, commands);
    const bool resolved = read.ok();
    // A reference into `read`'s message, valid while `read` lives.
    const std::string& error = read.message();
    // Failures are labelled by the first assignment, or by "(defaults)" when there are none.
    const std::string what = c.assignments.empty() ? "(defaults)" : Utf8(c.assignments[0]);
    EXPECT_EQ(resolved, c.refusal.empty()) << what << ": " << error;
    if (!c.refusal.empty()) {
      EXPECT_NE(error.find(Utf8(c.refusal)), std::string::npos) << what << ": " << error;
      continue;
    }
    std::vector<std::string> triggers;
    for (const HostCommand& command : commands) triggers.push_back(command.trigger);
    // A changed trigger keeps its command's place in table order; a command turned off is simply
    // missing.
    EXPECT_EQ(triggers, c.triggers) << what;
  }
}

TEST(HostCommandsTest, ALineMatchesOnlyAWholeTriggerAndComesBeforeThePlugins) {
  std::vector<HostCommand> commands;
  // Empty settings give the default triggers.
  const Status resolved = ResolveHostCommands({}, PluginCommands(), commands);
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  const struct {
    std::string line;
    std::optional<HostCommandId> id;
  } kCases[] = {
      {"@排行榜", HostCommandId::kExperienceBoard},
      {"@排行榜[工资]", HostCommandId::kWageBoard},
      {"@我的排名", HostCommandId::kMyRank},
      {"@排行榜 ", std::nullopt},
      {" @排行榜", std::nullopt},
      {"@排行榜[经验]", std::nullopt},
      {"@排行", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    // A host trigger matches only the whole line: a trailing or leading blank, a different
    // bracketed word and a shorter line all miss, so host triggers are not prefixes that take a
    // parameter.
    const HostCommand* command = MatchHostCommand(commands, c.line);
    // The lines are GBK, so they are converted to UTF-8 for the terminal's failure output.
    ASSERT_EQ(command != nullptr, c.id.has_value()) << GbkToUtf8(c.line);
    if (command != nullptr) {
      EXPECT_EQ(command->id, *c.id) << GbkToUtf8(c.line);
    }
  }
  // The host command's name is the UTF-8 form of its GBK trigger. Unlike CommandName for plugin
  // entries, the bracketed part stays as written.
  EXPECT_EQ(commands[1].name, Utf8(u8"@排行榜[工资]"));
}

// --- placeholders ----------------------------------------------------------------------------

TEST(PlaceholderTest, ReplacesEachPlaceholderOnce) {
  const std::string sender = Utf8(u8"小明");
  const std::string robot = Utf8(u8"机器人");
  // In order: what [name] becomes, what [cqname] becomes, and what [enter] becomes.
  const Placeholders values{sender, robot, "\n"};
  const struct {
    std::u8string reply;
    std::u8string shown;
  } kCases[] = {
      {u8"[name]，T人成功", u8"小明，T人成功"},
      {u8"a[enter]b[enter]", u8"a\nb\n"},
      {u8"[cqname]为你查询", u8"机器人为你查询"},
      {u8"[name][name]", u8"小明小明"},
      {u8"[[name]]", u8"[小明]"},
      {u8"[nam", u8"[nam"},
      {u8"[NAME] [enter", u8"[NAME] [enter"},
      {u8"", u8""},
  };
  // Only exact, lower-case, closed placeholders are replaced. In "[[name]]" the outer brackets
  // stay as text, and "[NAME]" and an unclosed "[enter" pass through unchanged.
  for (const auto& c : kCases) {
    EXPECT_EQ(ReplacePlaceholders(Utf8(c.reply), values), Utf8(c.shown)) << Utf8(c.reply);
  }
}

TEST(PlaceholderTest, InsertedNamesAreNotScannedAgain) {
  // Each value is itself a placeholder. The result shows one pass over the reply: the "[enter]"
  // inserted for [name] is not turned into a line break.
  const Placeholders values{"[enter]", "[name]", "\n"};
  EXPECT_EQ(ReplacePlaceholders("[name]/[cqname]", values), "[enter]/[name]");
}

// --- encoding --------------------------------------------------------------------------------

TEST(SecretTest, EqualOnlyWhenEveryByteAndTheLengthAgree) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // The cases cover a difference at the first and at the last byte, a prefix in either order, and
  // an embedded zero byte, which the two-argument string_view keeps as part of the text.
  const Case cases[] = {
      {"", "", true},
      {"s3cret", "s3cret", true},
      {"s3cret", "X3cret", false},  // first byte
      {"s3cret", "s3creX", false},  // last byte
      {"s3cret", "s3cre", false},   // a prefix
      {"s3cre", "s3cret", false},
      {"", "s", false},
      {std::string_view("a\0", 2), "a", false},  // a zero byte is not the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(robothost::SameSecret(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(EncodingTest, ConvertsChatTextToGbk) {
  const struct {
    std::u8string utf8;
    std::string gbk;
  } kCases[] = {
      {u8"", ""},
      {u8"abc 123", "abc 123"},
      {u8"龙体", "龙体"},
      {u8"@猜数[５０]", "@猜数[５０]"},
      {u8"①：@功能表", "①：@功能表"},
      {u8"龍體國", "龍體國"},
  };
  // Each case has to convert both ways: UTF-8 to the GBK literal with no error, and that GBK back
  // to the same UTF-8.
  for (const auto& c : kCases) {
    const GbkConversion converted = Utf8ToGbk(Utf8(c.utf8));
    EXPECT_EQ(converted.error, GbkError::kNone) << Utf8(c.utf8);
    EXPECT_EQ(converted.text, c.gbk) << Utf8(c.utf8);
    EXPECT_EQ(GbkToUtf8(c.gbk), Utf8(c.utf8));
  }
}

TEST(EncodingTest, NamesWhatCannotBeSent) {
  const struct {
    const char* what;
    std::string utf8;
    GbkError error;
    std::size_t offset;
  } kCases[] = {
      {"a byte never used by UTF-8",
       "a\xFF"
       "b",
       GbkError::kInvalidUtf8, 1},
      {"a character cut short", "ab\xE9\xBE", GbkError::kInvalidUtf8, 2},
      {"an overlong NUL", "\xC0\x80", GbkError::kInvalidUtf8, 0},
      {"a surrogate", "x\xED\xA0\x80", GbkError::kInvalidUtf8, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", GbkError::kInvalidUtf8, 0},
      {"a lone continuation byte", "\x80", GbkError::kInvalidUtf8, 0},
      {"an emoji", Utf8(u8"龙\U0001F600"), GbkError::kNotInGbk, 3},
      {"Hangul", Utf8(u8"a한"), GbkError::kNotInGbk, 1},
  };
  for (const auto& c : kCases) {
    const GbkConversion converted = Utf8ToGbk(c.utf8);
    EXPECT_EQ(converted.error, c.error) << c.what;
    // The offset is the byte index in the UTF-8 input where the refused sequence starts: "龙" takes
    // three UTF-8 bytes, so the emoji after it is at 3.
    EXPECT_EQ(converted.offset, c.offset) << c.what;
    // On any error the converted text is empty; no partial GBK is handed back.
    EXPECT_TRUE(converted.text.empty()) << c.what;
  }
  // `character` carries the refused character itself, in UTF-8, for the message shown to the user.
  EXPECT_EQ(Utf8ToGbk(Utf8(u8"龙\U0001F600")).character, Utf8(u8"\U0001F600"));
}

TEST(EncodingTest, ShowsBytesThatAreNotGbkAsReplacementCharacters) {
  const std::string replacement = Utf8(u8"\uFFFD");
  // Decoding GBK never fails: each byte that starts no valid character becomes one U+FFFD.
  EXPECT_EQ(GbkToUtf8("龙\xFF"), Utf8(u8"龙") + replacement);
  EXPECT_EQ(GbkToUtf8("a\x81"), "a" + replacement);    // a lead byte at the end
  // Only the lead byte is replaced; the blank after it is kept as itself.
  EXPECT_EQ(GbkToUtf8("\x81 b"), replacement + " b");  // a blank cannot end a character
  // Decoding carries on after unreadable bytes: two replacements, then the character that follows
  // is read normally.
  EXPECT_EQ(GbkToUtf8("\xFF\xFF"
                      "体"),
            replacement + replacement + Utf8(u8"体"));
}

TEST(EncodingTest, EscapesMalformedBytesForTheTerminal) {
  // Only malformed bytes are escaped, as \x with two upper-case hex digits; valid UTF-8 passes
  // through unchanged.
  EXPECT_EQ(EscapeInvalidUtf8("a\xFF"
                              "b"),
            "a\\xFFb");
  // A sequence cut short at the end has each of its bytes escaped.
  EXPECT_EQ(EscapeInvalidUtf8(Utf8(u8"龙") + "\xE9\xBE"), Utf8(u8"龙") + "\\xE9\\xBE");
  EXPECT_EQ(EscapeInvalidUtf8(Utf8(u8"正常")), Utf8(u8"正常"));
}

TEST(EncodingTest, GbkIsGb18030sOneAndTwoByteCodes) {
  const std::string replacement = Utf8(u8"\uFFFD");
  const struct {
    const char* what;
    std::string utf8;
    std::string gbk;
  } kBothWays[] = {
      {"GBK's euro sign, one byte", Utf8(u8"€5"),
       "\x80"
       "5"},
      {"the user-defined area", Utf8(u8"\uE000"), "\xAA\xA1"},
      {"a radical GB18030 added", Utf8(u8"\u2E81"), "\xFE\x50"},
      {"a supplementary character with a two-byte code", Utf8(u8"\U00020087"), "\xFE\x51"},
  };
  // Each of these has to convert both ways, so the one-byte euro code and the two-byte codes
  // beyond GB2312 all count as GBK here.
  for (const auto& c : kBothWays) {
    const GbkConversion converted = Utf8ToGbk(c.utf8);
    EXPECT_EQ(converted.error, GbkError::kNone) << c.what;
    EXPECT_EQ(converted.text, c.gbk) << c.what;
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.what;
  }
  // GB18030's own code of the euro sign reads as it too.
  EXPECT_EQ(GbkToUtf8("\xA2\xE3"), Utf8(u8"€"));
  // A four-byte GB18030 code is no GBK character: its lead bytes read as unknown, its digits
  // as digits, and the character it stands for in GB18030 is refused when typed.
  EXPECT_EQ(GbkToUtf8("\x94\x39\xFC\x36"), replacement + "9" + replacement + "6");
  // This character is valid UTF-8 and still refused as having no GBK code.
  EXPECT_EQ(Utf8ToGbk(Utf8(u8"\u0080")).error, GbkError::kNotInGbk);
}

// --- options and the files beside the program ------------------------------------------------

class OptionsTest : public ::testing::Test {
 protected:
  // The value names are UTF-8, as the host's own texts are.
  const std::string kQqNumber = Utf8(u8"QQ号");
  const std::string kNickname = Utf8(u8"昵称");
  const std::string kFile = Utf8(u8"文件");

  // Builds the table afresh for each call. Each row holds the long name, a short name, the value's
  // name, the value's kind, the help text and a setter; the setters capture `this`, so reading the
  // options fills the fixture's fields below.
  std::vector<Option> Table() {
    return {
        {"--qq", "", kQqNumber, OptionValue::kNumber, Utf8(u8"发言人"),
         [this](std::string value) { qq = std::move(value); }},
        {"--name", "", kNickname, OptionValue::kName, Utf8(u8"昵称"),
         [this](std::string value) { name = std::move(value); }},
        {"--script", "", kFile, OptionValue::kText, Utf8(u8"第一行\n第二行"),
         [this](std::string value) { script = std::move(value); }},
        {"--quiet", "-q", "", OptionValue::kNone, Utf8(u8"安静"),
         [this](std::string) { quiet = true; }},
        {"--a-very-long-option", "", "", OptionValue::kNone, "x", [](std::string) {}},
    };
  }

  std::string qq;
  std::string name;
  // Not empty at first, so a "--script=" that sets it to the empty string can be told from a
  // script that was never set.
  std::string script = "unset";
  bool quiet = false;
};

TEST_F(OptionsTest, ReadsBothFormsAndTheLastOfARepeatWins) {
  // "--qq 1" uses the separate form and "--qq=22" the joined form; the later one wins. "--script="
  // is accepted because a text value may be empty, while a name may not (see the next test).
  const Status read = ReadOptions(
      {"--qq", "1", Utf8(u8"--name=小明"), "-q", "--qq=22", "--script="}, Table(), "prog");
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(qq, "22");
  EXPECT_EQ(name, Utf8(u8"小明"));
  EXPECT_EQ(script, "");
  EXPECT_TRUE(quiet);
  // An empty argument list is accepted and sets nothing.
  EXPECT_TRUE(ReadOptions({}, Table(), "prog").ok());
}

TEST_F(OptionsTest, RefusesUnusableArgumentsWithTheModesName) {
  const struct {
    std::vector<std::string> arguments;
    std::u8string message;
  } kCases[] = {
      {{"--bogus"}, u8"prog：未知的选项 --bogus（--help 查看用法）\n"},
      {{"--bogus=1"}, u8"prog：未知的选项 --bogus（--help 查看用法）\n"},
      {{"qq"}, u8"prog：未知的选项 qq（--help 查看用法）\n"},
      {{"--qq", "1", "-x"}, u8"prog：未知的选项 -x（--help 查看用法）\n"},
      {{"--qq"}, u8"prog：选项 --qq 缺少值\n"},
      {{"--qq=abc"}, u8"prog：--qq 的值只能由数字组成：abc\n"},
      {{"--qq", ""}, u8"prog：--qq 的值只能由数字组成：\n"},
      {{"--qq", "123456789012345678901"},
       u8"prog：--qq 的值只能由数字组成：123456789012345678901\n"},
      {{"--name="}, u8"prog：--name 的值不能为空\n"},
      {{"--script", "a\xFF"}, u8"prog：选项 --script 的值不是有效的 UTF-8 文本\n"},
  };
  for (const auto& c : kCases) {
    // Every message starts with the name passed in, here "prog", and ends with a line break. An
    // unknown option is named without its "=value", a word without dashes is unknown rather than a
    // positional argument, and the first unknown argument is the one reported.
    const Status read = ReadOptions(c.arguments, Table(), "prog");
    EXPECT_FALSE(read.ok()) << c.arguments[0];
    EXPECT_EQ(read.message(), Utf8(c.message)) << c.arguments[0];
  }
}

TEST_F(OptionsTest, DescribesEachOptionWithItsHelpInOneColumn) {
  // Option and value name are padded to a column 18 wide, counting each Chinese character as two:
  // "  --qq QQ号" is 11 wide and gets 7 blanks. A help text's second line starts under the column,
  // the short name "-q" is not shown, and an option wider than the column gets a single blank.
  EXPECT_EQ(DescribeOptions(Table()), Utf8(u8"  --qq QQ号       发言人\n"
                                           u8"  --name 昵称     昵称\n"
                                           u8"  --script 文件   第一行\n"
                                           u8"                  第二行\n"
                                           u8"  --quiet         安静\n"
                                           u8"  --a-very-long-option x\n"));
}

TEST(RunDirectoryTest, AChosenPluginGoesBeforeTheOneBesideTheProgram) {
  const RunDirectory run{"run"};
  const std::string beside = platform::JoinPath("run", PluginFileName());
  EXPECT_EQ(run.DefaultPlugin(), beside);
  // The pair is the option's plugin, then the setting's; the first non-empty one wins, else the
  // plugin beside the program.
  EXPECT_EQ(ChoosePlugin(run, {}), beside);
  EXPECT_EQ(ChoosePlugin(run, {"", ""}), beside);
  EXPECT_EQ(ChoosePlugin(run, {"", "setting.so"}), "setting.so");
  EXPECT_EQ(ChoosePlugin(run, {"option.so", "setting.so"}), "option.so");
}

// --- example config ----------------------------------------------------------------------------

class ConfigSetupTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory holding an examples directory with the two files and no
  // config directory yet; a failed step ends the test before it runs.
  void SetUp() override {
    run_ = dir_.string();
    examples_ = platform::JoinPath(run_, "examples");
    ASSERT_TRUE(platform::MakeDirectory(examples_));
    ASSERT_TRUE(platform::CreateNewFile(Example(kPetFile), kLevels));
    ASSERT_TRUE(platform::CreateNewFile(Example(kWorkFile), kTitles));
  }

  std::string Example(const std::string& name) const { return platform::JoinPath(examples_, name); }
  std::string Config(const std::string& name) const {
    return platform::JoinPath(platform::JoinPath(run_, "config"), name);
  }
  std::string Read(const std::string& path) const {
    std::string content;
    // A failed read is reported as a failure, and whatever `content` holds is returned.
    EXPECT_TRUE(platform::ReadWholeFile(path, content)) << path;
    return content;
  }

  const std::string kPetFile = Utf8(u8"宠物系统.ini");
  const std::string kWorkFile = Utf8(u8"工作配置.ini");
  const std::string kLevels = "[等级设置]\r\n等级1=幼崽\r\n等级2=少年\r\n";
  // Both example files are GBK with CRLF line ends, as the plugin's texts are.
  const std::string kTitles = "[称号配置]\r\n称号1=新人\r\n";
  test_support::TempDir dir_;
  std::string run_;
  std::string examples_;
};

TEST_F(ConfigSetupTest, FirstStartCreatesTheDirectoryAndCopiesTheExamples) {
  const ConfigSetup setup = PrepareConfigDirectory(run_, examples_);
  EXPECT_TRUE(setup.created_directory);
  EXPECT_EQ(setup.created_files.size(), 2u);
  EXPECT_TRUE(setup.problems.empty());
  EXPECT_EQ(Read(Config(kPetFile)), kLevels);
  EXPECT_EQ(Read(Config(kWorkFile)), kTitles);

  // A second start creates nothing, adds no section and leaves the copied file as it was.
  const ConfigSetup again = PrepareConfigDirectory(run_, examples_);
  EXPECT_FALSE(again.created_directory);
  EXPECT_TRUE(again.created_files.empty());
  EXPECT_TRUE(again.added_sections.empty());
  EXPECT_EQ(Read(Config(kPetFile)), kLevels);
}

TEST_F(ConfigSetupTest, AppendsOnlySectionsThatAreMissing) {
  ASSERT_TRUE(platform::MakeDirectory(platform::JoinPath(run_, "config")));
  const struct {
    const char* what;
    std::string existing;
    std::string after;
  } kCases[] = {
      {"records, no levels", "[12345]\r\n喂养次数=3\r\n", "[12345]\r\n喂养次数=3\r\n" + kLevels},
      {"no final line break", "[12345]\r\n喂养次数=3", "[12345]\r\n喂养次数=3\r\n" + kLevels},
      {"empty file", "", kLevels},
      {"levels of its own", "[等级设置]\r\n等级1=我的\r\n", "[等级设置]\r\n等级1=我的\r\n"},
      {"an empty section", " [等级设置] \n", " [等级设置] \n"},
      // "[等级设\x81]" is not the header: its "]" is the second byte of a character.
      {"bracket inside a character", "[等级设置\x81]\r\n", "[等级设置\x81]\r\n" + kLevels},
      // Its levels are there in UTF-8: GBK ones beside them would make a file no one can convert.
      {"saved as UTF-8", Utf8(u8"[等级设置]\r\n等级1=我的\r\n"),
       Utf8(u8"[等级设置]\r\n等级1=我的\r\n")},
  };
  for (const auto& c : kCases) {
    // u8path, so the UTF-8 file name is read as UTF-8 where the narrow code page is not. Each case
    // starts from its own content; the work file is copied by the first case and then left alone.
    std::filesystem::remove(std::filesystem::u8path(Config(kPetFile)));
    ASSERT_TRUE(platform::CreateNewFile(Config(kPetFile), c.existing)) << c.what;
    const ConfigSetup setup = PrepareConfigDirectory(run_, examples_);
    EXPECT_TRUE(setup.problems.empty()) << c.what;
    // The level section is appended only when no header for it exists. A missing final line break
    // is added before it, and a header with blanks around it and no keys still counts as present.
    EXPECT_EQ(Read(Config(kPetFile)), c.after) << c.what;
  }
}

TEST_F(ConfigSetupTest, WithoutExamplesOnlyTheDirectoryIsMade) {
  // An empty examples path means there are none: only the config directory is made.
  const ConfigSetup setup = PrepareConfigDirectory(run_, "");
  EXPECT_TRUE(setup.created_directory);
  EXPECT_TRUE(setup.created_files.empty());
  EXPECT_FALSE(platform::IsFile(Config(kPetFile)));
  // A missing examples directory is the same as none.
  const ConfigSetup missing = PrepareConfigDirectory(run_, platform::JoinPath(run_, "nowhere"));
  EXPECT_TRUE(missing.created_files.empty());
  EXPECT_TRUE(missing.problems.empty());
}

TEST_F(ConfigSetupTest, TheNicknameSettingIsWrittenOnlyWhereThereIsNone) {
  ASSERT_TRUE(PrepareConfigDirectory(run_, "").unwritable.empty());
  // Result<bool> tells "written now" (true) from "already there" (false), and both from failure.
  const Result<bool> written_now = WriteNicknameSettingIfMissing(run_, "http://127.0.0.1:8095");
  ASSERT_TRUE(written_now.ok() && *written_now) << written_now.message();
  const std::string written = Read(Config(Utf8(u8"昵称服务.ini")));
  // GBK, with a comment line the plugin skips.
  EXPECT_TRUE(written.starts_with(";")) << written;
  EXPECT_NE(written.find("\r\n[昵称服务]\r\n地址=http://127.0.0.1:8095\r\n"), std::string::npos);
  EXPECT_EQ(NicknameSetting(run_), "http://127.0.0.1:8095");
  // A file already there is not overwritten, even with a different address.
  const Result<bool> existing = WriteNicknameSettingIfMissing(run_, "http://127.0.0.1:1");
  ASSERT_TRUE(existing.ok()) << existing.message();
  EXPECT_FALSE(*existing);
  EXPECT_EQ(Read(Config(Utf8(u8"昵称服务.ini"))), written);

  // How an operator's own file reads.
  const struct {
    const char* what;
    std::string content;
    std::optional<std::string> address;
  } kCases[] = {
      {"blanks around", "[昵称服务]\n 地址 = http://a:1 \n", "http://a:1"},
      {"the first of two", "[昵称服务]\r\n地址=http://a:1\r\n地址=http://b:2\r\n", "http://a:1"},
      {"another section's key", "[别的]\r\n地址=http://a:1\r\n[昵称服务]\r\n", std::nullopt},
      {"no key", "[昵称服务]\r\n", std::nullopt},
      {"empty value", "[昵称服务]\r\n地址=\r\n", ""},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(std::filesystem::u8path(Config(Utf8(u8"昵称服务.ini"))));
    ASSERT_TRUE(platform::CreateNewFile(Config(Utf8(u8"昵称服务.ini")), c.content));
    // Blanks around key and value are dropped and the first key wins. Only the key inside that
    // section counts, and std::nullopt for a missing key differs from "" for an empty value.
    EXPECT_EQ(NicknameSetting(run_), c.address) << c.what;
  }
}

// --- settings saved as UTF-8 ---------------------------------------------------------------------

TEST(SettingsEncodingTest, TellsUtf8FromGbk) {
  const struct {
    const char* what;
    std::string content;
    bool utf8;
  } kCases[] = {
      {"GBK Chinese", "[等级设置]\r\n等级1=初生幼崽\r\n", false},
      {"UTF-8 Chinese", Utf8(u8"[等级设置]\r\n等级1=初生幼崽\r\n"), true},
      {"UTF-8 with a byte order mark", Utf8(u8"\uFEFF[等级设置]\r\n等级1=幼崽\r\n"), true},
      // The mark alone spoils the first header, though the rest is ASCII.
      {"a byte order mark before ASCII", "\xEF\xBB\xBF[12345]\r\nx=3\r\n", true},
      {"a byte order mark before GBK", "\xEF\xBB\xBF[12345]\r\n喂养次数=3\r\n", false},
      {"ASCII", "[12345]\r\nx=3\r\n", false},
      {"empty", "", false},
      // Bytes that read both ways: GB2312's characters win. "谩谩" is C3 A1 C3 A1, "áá" in
      // UTF-8; so is UTF-8's "é" (C3 A9) GB2312's "茅".
      {"GB2312 that reads as UTF-8", "\xC3\xA1\xC3\xA1", false},
      {"UTF-8 that reads as GB2312", Utf8(u8"café"), false},
      {"neither", "\xFF\xFE", false},
      {"UTF-8 cut in a character", Utf8(u8"等级").substr(0, 4), false},
  };
  // The byte order mark alone does not decide: with GBK after it the verdict is still GBK, and a
  // UTF-8 text cut inside a character is not counted as UTF-8.
  for (const auto& c : kCases) EXPECT_EQ(SavedAsUtf8(c.content), c.utf8) << c.what;
}

TEST(SettingsEncodingTest, ConvertsToGbkOrNamesTheCharacterGbkLacks) {
  const GbkSettings converted =
      ConvertSettingsToGbk(Utf8(u8"\uFEFF[等级设置]\r\n等级1=幼崽\n等级2=少年"));
  ASSERT_TRUE(converted.gbk) << converted.problem;
  // The byte order mark is dropped and each line end is kept as it was, mixed CRLF and LF alike.
  EXPECT_EQ(*converted.gbk, "[等级设置]\r\n等级1=幼崽\n等级2=少年");
  const GbkSettings refused = ConvertSettingsToGbk(Utf8(u8"[等级设置]\n等级1=幼崽\n等级2=🐉\n"));
  EXPECT_FALSE(refused.gbk);
  // Outside the macro: its text, made a GBK literal, could not hold the dragon.
  const std::string named = Utf8(u8"第 3 行的“🐉”（U+1F409）");
  // The problem names the line, the character and its code point, so the user can find it.
  EXPECT_NE(refused.problem.find(named), std::string::npos) << refused.problem;
}

TEST(SettingsEncodingTest, TheWatchSpeaksOfAFileWhenItChanges) {
  test_support::TempDir dir;
  const std::string config = dir.string();
  const std::string pet = platform::JoinPath(config, Utf8(u8"宠物系统.ini"));
  // The program path is used only to build the conversion command quoted in the warnings.
  SettingsEncodingWatch watch(config, "/opt/robothost/robothost");
  EXPECT_TRUE(watch.Poll().empty());

  ASSERT_TRUE(platform::CreateNewFile(pet, Utf8(u8"[等级设置]\r\n等级1=幼崽\r\n")));
  std::vector<SettingsEncodingWatch::Change> changes = watch.Poll();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].warning);
  // The file and the command that converts it, ready to copy.
  EXPECT_NE(changes[0].message.find(pet), std::string::npos) << changes[0].message;
  EXPECT_NE(changes[0].message.find("/opt/robothost/robothost to-gbk " + pet), std::string::npos)
      << changes[0].message;
  // Warnings() keeps the current warning of each file until its verdict changes.
  EXPECT_EQ(watch.Warnings(), std::vector<std::string>{changes[0].message});
  EXPECT_TRUE(watch.Poll().empty());  // nothing changed, nothing said

  // Records added in UTF-8 change the file but not the verdict.
  ASSERT_TRUE(platform::AppendToFile(pet, Utf8(u8"[12345]\r\n喂养次数=3\r\n")));
  // Poll reports only a change of verdict; the file still reads as UTF-8, so there is no new
  // message.
  EXPECT_TRUE(watch.Poll().empty());
  EXPECT_EQ(watch.Warnings().size(), 1u);

  std::filesystem::remove(std::filesystem::u8path(pet));
  ASSERT_TRUE(platform::CreateNewFile(pet, "[等级设置]\r\n等级1=幼崽\r\n"));
  changes = watch.Poll();
  ASSERT_EQ(changes.size(), 1u);
  // A file rewritten in GBK is reported once more, without a warning, and its warning is
  // withdrawn.
  EXPECT_FALSE(changes[0].warning);
  EXPECT_TRUE(watch.Warnings().empty());
}

TEST(SettingsEncodingTest, CommandsQuoteWhatAShellWouldSplit) {
  // A path with no blanks is left unquoted, Chinese characters and all.
  EXPECT_EQ(ToGbkCommand("/opt/robothost/robothost", Utf8(u8"/opt/robothost/config/宠物系统.ini")),
            Utf8(u8"/opt/robothost/robothost to-gbk /opt/robothost/config/宠物系统.ini"));
  // Program and file are each quoted in double quotes when they contain a blank.
  EXPECT_EQ(ToGbkCommand("C:\\Program Files\\robothost.exe", "C:\\a b\\x.ini"),
            "\"C:\\Program Files\\robothost.exe\" to-gbk \"C:\\a b\\x.ini\"");
}

}  // namespace
}  // namespace robothost
