// Which chat commands the host lets through in each group: groups switched off by their admins
// or the operator (or, when groups start off, the ones switched on), a member's cooldown after an
// answered command, and a group's cap on answered commands per minute. The switches are kept in
// a small text file of the host's own, rewritten durably on each change. Thread-safe: the chat
// modes ask on their threads, the console on the records thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/status.h"
#include "host/core/run_status.h"

namespace robothost {

struct CommandLimits {
  bool groups_on_by_default = true;            // false: only groups switched on are answered
  std::int64_t command_cooldown_ms = 0;        // per member and group; 0: off
  std::int64_t group_commands_per_minute = 0;  // per group; 0: off
};

// The range the two limits may be set in (0 turns each off).
inline constexpr std::int64_t kLongestCooldownMs = 24 * 60 * 60 * 1000;
inline constexpr std::int64_t kMostGroupCommandsPerMinute = 100000;

// The file of the switches beside config/, named once here.
inline constexpr std::string_view kGroupSwitchFileName = "robothost-groups.txt";

// The switches file: "group=on" or "group=off" per line (group: ASCII digits), blank lines and
// lines starting with '#' ignored. An error with a Chinese message naming the line for anything
// else or a group named twice; `switches` is then left empty.
Status ParseGroupSwitches(std::string_view text, std::map<std::string, bool>& switches);
// The file's text for `switches`, groups in order, with a comment line at the top.
std::string FormatGroupSwitches(const std::map<std::string, bool>& switches);

class CommandGate {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict {
    kAnswer,
    kGroupOff,   // the group is switched off
    kCooldown,   // the member's cooldown has not passed
    kGroupRate,  // the group has had its commands for this minute
  };

  struct Admission {
    Verdict verdict = Verdict::kAnswer;
    // The first command ignored for this reason since the member (cooldown) or the group (rate)
    // last had one answered: the one line of the burst for the log.
    bool first_of_burst = false;
  };

  // Writes the switches file's new text durably; an error with the reason when the file was
  // left as it was.
  using Writer = std::function<Status(const std::string& text)>;

  CommandGate(CommandLimits limits, std::map<std::string, bool> switches, Writer writer);

  // Decides one command (not a switch) from `member` in `group` at `now`. An answered command
  // starts the member's cooldown and counts toward the group's minute; ignored ones do neither.
  Admission Admit(const std::string& group, const std::string& member, Clock::time_point now);

  // Whether `group` answers commands now.
  bool IsOn(const std::string& group) const;

  // Switches `group` on or off and writes the file. An error with the reason, and the state
  // unchanged, when the file cannot be written.
  Status Switch(const std::string& group, bool on);

  // Every switch at once (a restore): writes the file for `switches` and takes them. An error
  // with the reason, and the state unchanged, when the file cannot be written.
  Status ReplaceSwitches(std::map<std::string, bool> switches);

  // The switches file's text for the switches as they stand (what the file holds).
  std::string SwitchesText() const;

  struct Group {
    std::string group;
    bool on = true;
    bool switched = false;  // false: it follows the default
  };
  // The groups switched at some time and the groups seen with a command since the start, by
  // group number.
  std::vector<Group> Groups() const;

  const CommandLimits& limits() const { return limits_; }

 private:
  bool IsOnLocked(const std::string& group) const;

  const CommandLimits limits_;
  const Writer writer_;
  mutable std::mutex mutex_;
  std::map<std::string, bool> switches_;
  std::map<std::string, bool> seen_;  // groups with a command since the start
  struct Member {
    Clock::time_point last_answered;
    bool in_burst = false;
  };
  std::map<std::pair<std::string, std::string>, Member> members_;
  struct GroupMinute {
    std::deque<Clock::time_point> answered;  // within the last minute
    bool in_burst = false;
  };
  std::map<std::string, GroupMinute> minutes_;
};

// Asks `gate` about one command (not a switch) from `member` in `group`, counts an ignored one
// in `status` and logs it: a group that is off at debug level, the first command of a
// member's or a group's burst at info level. True when the command is to be answered.
bool AdmitCommand(CommandGate& gate, RunStatus& status, const std::string& group,
                  const std::string& member, CommandGate::Clock::time_point now);

// The chat's answers to the switches (UTF-8).
inline constexpr std::string_view kGroupSwitchedOff =
    "本群的宠物系统已关闭，除开关命令外不再回答任何命令。";
inline constexpr std::string_view kGroupSwitchedOn = "本群的宠物系统已开启。";
inline constexpr std::string_view kGroupSwitchRefused =
    "只有群主、管理员或机器人的管理者可以开关本群的宠物系统。";
inline constexpr std::string_view kGroupSwitchFailed = "群开关没能保存，请稍后再试。";

// Switches `group` for `member`, who may (`permitted`) or may not, and logs it: the chat's
// answer.
std::string SwitchGroupForMember(CommandGate& gate, const std::string& group,
                                 const std::string& member, bool on, bool permitted);

}  // namespace robothost
