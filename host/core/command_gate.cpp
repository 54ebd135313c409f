// The switches file and the bookkeeping of cooldowns and per-minute caps.
#include "host/core/command_gate.h"

#include <algorithm>
#include <utility>

#include "host/core/log.h"

namespace robothost {
namespace {

// Past this many members or groups remembered, those whose limits have lapsed are forgotten.
constexpr std::size_t kMaxRemembered = 10000;
constexpr auto kMinute = std::chrono::minutes(1);

// Accepts 1 to 20 ASCII digits only, so an empty name, "12a" or a 21-digit name fails the check in
// ParseGroupSwitches.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Lines are numbered from 1, blank and '#' lines included, so an error names the line as the file
// shows it. Any bad line or duplicate clears the map before returning, so the caller never keeps a
// partial set.
Status ParseGroupSwitches(std::string_view text, std::map<std::string, bool>& switches) {
  switches.clear();
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left the rest becomes empty, ending the loop after this line; a final "\n"
    // therefore adds no extra line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    const std::string_view group = line.substr(0, equals);
    // A line without '=' gets an empty state, which fails the on/off check below: "123" alone is
    // an error, and so is "123=ON", because the comparison is case-sensitive.
    const std::string_view state =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    const std::string where = "第 " + std::to_string(number) + " 行";
    if (!AllDigits(group) || (state != "on" && state != "off")) {
      switches.clear();
      return Status::Error(where + "应当形如 群号=on 或 群号=off");
    }
    // emplace reports false for a group already in the map: "5=on" followed by "5=off" is an error
    // rather than an overwrite.
    if (!switches.emplace(std::string(group), state == "on").second) {
      switches.clear();
      return Status::Error(where + "的群 " + std::string(group) + " 在前面已经出现过");
    }
  }
  return Status::Ok();
}

std::string FormatGroupSwitches(const std::map<std::string, bool>& switches) {
  std::string text =
      "# robothost: groups switched on or off in chat or on the console (group=on|off)\n";
  // std::map walks its keys in byte order, so "10" is written before "9".
  for (const auto& [group, on] : switches) text += group + (on ? "=on\n" : "=off\n");
  return text;
}

CommandGate::CommandGate(CommandLimits limits, std::map<std::string, bool> switches, Writer writer)
    : limits_(limits), writer_(std::move(writer)), switches_(std::move(switches)) {}

// The caller must hold mutex_. An explicit switch wins; a group that was never switched follows
// groups_on_by_default.
bool CommandGate::IsOnLocked(const std::string& group) const {
  const auto found = switches_.find(group);
  return found != switches_.end() ? found->second : limits_.groups_on_by_default;
}

bool CommandGate::IsOn(const std::string& group) const {
  const std::lock_guard lock(mutex_);
  return IsOnLocked(group);
}

CommandGate::Admission CommandGate::Admit(const std::string& group, const std::string& member,
                                          Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  // seen_ stops growing at kMaxRemembered and is never pruned, so a group first seen after that
  // does not appear in Groups().
  if (seen_.size() < kMaxRemembered) seen_.emplace(group, true);
  // An off group returns before any cooldown or rate bookkeeping, so its commands neither start a
  // cooldown nor count toward the minute.
  if (!IsOnLocked(group)) return {Verdict::kGroupOff, false};

  const auto cooldown = std::chrono::milliseconds(limits_.command_cooldown_ms);
  const auto key = std::pair(group, member);
  auto found = members_.find(key);
  // Cooldown is tested before the group cap, so a member in cooldown gets kCooldown even when the
  // group is also full. With 3000 ms and an answer at 10 s, a command at 12 s is ignored and one
  // at 13 s passes.
  if (limits_.command_cooldown_ms > 0 && found != members_.end() &&
      now - found->second.last_answered < cooldown) {
    // std::exchange sets in_burst and returns its old value, so only the first refusal after an
    // answer is flagged; last_answered stays put, and the cooldown still runs from the answer.
    return {Verdict::kCooldown, !std::exchange(found->second.in_burst, true)};
  }

  GroupMinute* minute = nullptr;
  if (limits_.group_commands_per_minute > 0) {
    minute = &minutes_[group];
    // Pushes happen in call order, so the oldest answers sit at the front. With a cap of 2 and
    // answers at 0 s and 30 s, a command at 45 s is refused; one at 60 s drops the 0 s entry and
    // passes.
    while (!minute->answered.empty() && now - minute->answered.front() >= kMinute) {
      minute->answered.pop_front();
    }
    if (static_cast<std::int64_t>(minute->answered.size()) >= limits_.group_commands_per_minute) {
      return {Verdict::kGroupRate, !std::exchange(minute->in_burst, true)};
    }
    // Only admitted commands are recorded. Clearing in_burst lets the next refusal be logged
    // again.
    minute->answered.push_back(now);
    minute->in_burst = false;
    // The current group is exempt because `minute` points into its entry; erasing it would leave
    // the pointer dangling. Other groups go when their newest answer is a minute old or they have
    // none.
    if (minutes_.size() > kMaxRemembered) {
      std::erase_if(minutes_, [&](const auto& entry) {
        return entry.first != group &&
               (entry.second.answered.empty() || now - entry.second.answered.back() >= kMinute);
      });
    }
  }

  if (limits_.command_cooldown_ms > 0) {
    if (found == members_.end()) {
      // Members whose cooldown has lapsed would be admitted anyway, so forgetting them changes no
      // verdict. The map can still exceed the limit while every member is cooling down.
      if (members_.size() >= kMaxRemembered) {
        std::erase_if(members_, [&](const auto& entry) {
          return now - entry.second.last_answered >= cooldown;
        });
      }
      // A new member is inserted first so that the line below updates new and existing entries the
      // same way.
      found = members_.emplace(key, Member{}).first;
    }
    found->second = Member{now, false};
  }
  return {Verdict::kAnswer, false};
}

Status CommandGate::Switch(const std::string& group, bool on) {
  const std::lock_guard lock(mutex_);
  // The change is made on a copy and the file is written first. switches_ changes only after a
  // successful write, so a failed write leaves memory and file in agreement.
  std::map<std::string, bool> changed = switches_;
  changed[group] = on;
  if (Status written = writer_(FormatGroupSwitches(changed)); !written.ok()) return written;
  switches_ = std::move(changed);
  return Status::Ok();
}

Status CommandGate::ReplaceSwitches(std::map<std::string, bool> switches) {
  const std::lock_guard lock(mutex_);
  if (Status written = writer_(FormatGroupSwitches(switches)); !written.ok()) return written;
  switches_ = std::move(switches);
  return Status::Ok();
}

std::string CommandGate::SwitchesText() const {
  const std::lock_guard lock(mutex_);
  return FormatGroupSwitches(switches_);
}

std::vector<CommandGate::Group> CommandGate::Groups() const {
  const std::lock_guard lock(mutex_);
  // Merging into one map removes duplicates between seen and switched groups; the bool values are
  // not used.
  std::map<std::string, bool> all = seen_;
  for (const auto& [group, on] : switches_) all[group] = true;
  std::vector<Group> groups;
  for (const auto& [group, unused] : all) {
    groups.push_back(Group{group, IsOnLocked(group), switches_.contains(group)});
  }
  // By number, not by text: "9" before "10".
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    // Length first, then bytes: "9" (length 1) sorts before "10" (length 2).
    return std::pair(a.group.size(), a.group) < std::pair(b.group.size(), b.group);
  });
  return groups;
}

bool AdmitCommand(CommandGate& gate, RunStatus& status, const std::string& group,
                  const std::string& member, CommandGate::Clock::time_point now) {
  const CommandGate::Admission admission = gate.Admit(group, member, now);
  const std::string who = "群 " + group + " 的 " + member;
  switch (admission.verdict) {
    case CommandGate::Verdict::kAnswer:
      return true;
    case CommandGate::Verdict::kGroupOff:
      status.CommandIgnored(RunStatus::Ignored::kGroupOff);
      LogDebug("群 " + group + " 已关闭宠物系统，忽略 " + member + " 的命令");
      return false;
    case CommandGate::Verdict::kCooldown:
      status.CommandIgnored(RunStatus::Ignored::kCooldown);
      if (admission.first_of_burst) {
        LogInfo(who + " 在冷却时间（command_cooldown_ms " +
                std::to_string(gate.limits().command_cooldown_ms) +
                " 毫秒）内又发了命令：冷却结束前 TA 的命令都不回答，只计数");
      }
      return false;
    case CommandGate::Verdict::kGroupRate:
      status.CommandIgnored(RunStatus::Ignored::kGroupRate);
      if (admission.first_of_burst) {
        LogInfo("群 " + group + " 本分钟回答的命令已达上限（group_commands_per_minute " +
                std::to_string(gate.limits().group_commands_per_minute) +
                "）：之后的命令不回答，只计数");
      }
      return false;
  }
  // Reached only by a value outside the listed enumerators.
  return false;
}

std::string SwitchGroupForMember(CommandGate& gate, const std::string& group,
                                 const std::string& member, bool on, bool permitted) {
  const std::string who = "群 " + group + " 的 " + member;
  // Permission is checked before the gate is touched, so a refused member changes no state and
  // causes no file write.
  if (!permitted) {
    LogInfo(who + " 不是群主、管理员或机器人的管理者，不能开关宠物系统");
    return std::string(kGroupSwitchRefused);
  }
  // A failed Switch has left both the state and the file as they were, so the reply reports the
  // failure.
  if (const Status switched = gate.Switch(group, on); !switched.ok()) {
    LogError(who + (on ? " 开启" : " 关闭") + "宠物系统失败：" + switched.message());
    return std::string(kGroupSwitchFailed);
  }
  LogInfo(who + (on ? " 开启了" : " 关闭了") + "本群的宠物系统");
  return std::string(on ? kGroupSwitchedOn : kGroupSwitchedOff);
}

}  // namespace robothost
