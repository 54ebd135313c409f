// The gate in front of every chat command: the switches file's text form, a member's cooldown
// and a group's minute on a fake clock, and switches that keep their state when the file cannot
// be written.
#include "host/core/command_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace robothost {
namespace {

TEST(GroupSwitchesTest, FileIsReadStrictlyAndWrittenBackTheSame) {
  const struct {
    const char* text;
    bool ok;
    const char* error;  // the start of the message
  } cases[] = {
      {"", true, ""},
      {"# c\n\n10001=off\r\n20002=on", true, ""},
      {"10001=off\n10001=on\n", false, "第 2 行的群 10001 在前面已经出现过"},
      {"10001=yes\n", false, "第 1 行应当形如"},
      {"10001\n", false, "第 1 行应当形如"},
      {"=off\n", false, "第 1 行应当形如"},
      {"1a=off\n", false, "第 1 行应当形如"},
      {" 10001=off\n", false, "第 1 行应当形如"},
  };
  for (const auto& c : cases) {
    std::map<std::string, bool> switches{{"stale", true}};
    const Status parsed = ParseGroupSwitches(c.text, switches);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    EXPECT_TRUE(parsed.message().starts_with(c.error)) << c.text << ": " << parsed.message();
    if (!c.ok) {
      EXPECT_TRUE(switches.empty()) << c.text;
    }
  }
  const std::map<std::string, bool> switches{{"10001", false}, {"9", true}};
  std::map<std::string, bool> read;
  const Status parsed = ParseGroupSwitches(FormatGroupSwitches(switches), read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read, switches);
}

// One member's and one group's commands over time (milliseconds from the start), with a
// cooldown of 1000 ms and a cap of 3 a minute.
TEST(CommandGateTest, CooldownAndCapCountOnlyAnsweredCommands) {
  using Verdict = CommandGate::Verdict;
  int writes = 0;
  CommandGate gate({true, 1000, 3}, {}, [&writes](const std::string&) {
    ++writes;
    return Status::Ok();
  });
  const auto start = CommandGate::Clock::time_point{};
  const struct {
    int at_ms;
    const char* member;
    Verdict verdict;
    bool first_of_burst;
  } cases[] = {
      {0, "a", Verdict::kAnswer, false},
      {1, "a", Verdict::kCooldown, true},
      {999, "a", Verdict::kCooldown, false},  // ignored commands do not restart it
      {1000, "a", Verdict::kAnswer, false},   // the cooldown has passed
      {1001, "a", Verdict::kCooldown, true},  // a new burst
      {1002, "b", Verdict::kAnswer, false},   // the group's third this minute
      {1003, "c", Verdict::kGroupRate, true},
      {1004, "d", Verdict::kGroupRate, false},
      {59999, "c", Verdict::kGroupRate, false},
      {60000, "c", Verdict::kAnswer, false},  // the first answered has left the minute
  };
  for (const auto& c : cases) {
    const CommandGate::Admission admission =
        gate.Admit("10001", c.member, start + std::chrono::milliseconds(c.at_ms));
    EXPECT_EQ(admission.verdict, c.verdict) << c.at_ms << " " << c.member;
    EXPECT_EQ(admission.first_of_burst, c.first_of_burst) << c.at_ms << " " << c.member;
  }
  // Another group has its own minute and its own members.
  EXPECT_EQ(gate.Admit("10002", "a", start + std::chrono::milliseconds(1005)).verdict,
            Verdict::kAnswer);
  EXPECT_EQ(writes, 0);
}

TEST(CommandGateTest, SwitchesFollowTheDefaultUntilSetAndKeepStateWhenWritingFails) {
  bool writable = true;
  std::string written;
  CommandGate gate({false, 0, 0}, {{"10001", true}}, [&](const std::string& text) {
    if (!writable) return Status::Error("disk full");
    written = text;
    return Status::Ok();
  });
  const auto now = CommandGate::Clock::time_point{};
  EXPECT_EQ(gate.Admit("10001", "a", now).verdict, CommandGate::Verdict::kAnswer);
  EXPECT_EQ(gate.Admit("10002", "a", now).verdict, CommandGate::Verdict::kGroupOff);
  ASSERT_TRUE(gate.Switch("10002", true).ok());
  EXPECT_NE(written.find("\n10001=on\n10002=on\n"), std::string::npos) << written;
  EXPECT_EQ(gate.Admit("10002", "a", now).verdict, CommandGate::Verdict::kAnswer);
  writable = false;
  const Status switched = gate.Switch("10002", false);
  EXPECT_FALSE(switched.ok());
  EXPECT_EQ(switched.message(), "disk full");
  EXPECT_TRUE(gate.IsOn("10002"));
  // Switched and seen groups, by number; 10003 follows the default.
  EXPECT_EQ(gate.Admit("9", "a", now).verdict, CommandGate::Verdict::kGroupOff);
  std::vector<std::string> listed;
  for (const CommandGate::Group& group : gate.Groups()) {
    listed.push_back(group.group + (group.on ? "+" : "-") + (group.switched ? "s" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"9-", "10001+s", "10002+s"}));
}

}  // namespace
}  // namespace robothost
