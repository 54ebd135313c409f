// The host commands' table, settings, start-time check and matching.
#include "host/core/host_commands.h"

#include "host/core/trigger.h"
#include "host/text/gbk.h"

namespace robothost {
namespace {

// This order is the order of the lists. It is also the order of ResolveHostCommands' output and of
// its duplicate checks. The keys are the only names SetHostTrigger accepts.
constexpr HostCommandDefinition kDefinitions[] = {
    {HostCommandId::kExperienceBoard, "leaderboard", "@排行榜", "本群宠物经验前 10 名"},
    {HostCommandId::kWageBoard, "wage_leaderboard", "@排行榜[工资]", "本群总工资前 10 名"},
    {HostCommandId::kMyRank, "my_rank", "@我的排名",
     "自己在本群和全部用户中的经验、工资名次，以及离上一名还差多少"},
    {HostCommandId::kGroupOff, "group_off", "@关闭宠物",
     "群主、管理员或机器人的管理者：本群不再回答任何命令（开关命令除外）"},
    {HostCommandId::kGroupOn, "group_on", "@开启宠物",
     "群主、管理员或机器人的管理者：本群重新回答命令"},
};

// Joins the keys with "、", e.g. "leaderboard、wage_leaderboard、…", for the unknown-key error.
std::string KnownKeys() {
  std::string keys;
  for (const HostCommandDefinition& definition : kDefinitions) {
    if (!keys.empty()) keys += "、";
    keys += definition.key;
  }
  return keys;
}

}  // namespace

std::span<const HostCommandDefinition> HostCommandDefinitions() { return kDefinitions; }

bool IsGroupSwitch(HostCommandId id) {
  return id == HostCommandId::kGroupOff || id == HostCommandId::kGroupOn;
}

// Only table keys are stored, so the map never holds an unknown key. A repeated key overwrites the
// earlier trigger, and the empty trigger that turns a command off is stored the same way.
Status SetHostTrigger(HostCommandSettings& settings, std::string_view key, std::string trigger) {
  for (const HostCommandDefinition& definition : kDefinitions) {
    if (definition.key == key) {
      settings.triggers[std::string(key)] = std::move(trigger);
      return Status::Ok();
    }
  }
  return Status::Error("没有名为 " + std::string(key) + " 的主机命令（可用：" + KnownKeys() + "）");
}

// Splits at the first '=', so the trigger may itself contain '=': "my_rank=@a=b" sets "@a=b".
// "leaderboard=" stores the empty trigger. The key is not trimmed.
Status ReadHostTriggerAssignment(HostCommandSettings& settings, std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    return Status::Error("主机命令的设置应当形如 名称=触发词（名称= 表示关闭），收到 " +
                         std::string(assignment));
  }
  return SetHostTrigger(settings, assignment.substr(0, equals),
                        std::string(assignment.substr(equals + 1)));
}

Status ResolveHostCommands(const HostCommandSettings& settings,
                           const std::vector<CommandEntry>& plugin,
                           std::vector<HostCommand>& commands) {
  commands.clear();
  // The checks stop at the first problem, and `commands` then holds the commands resolved before
  // it.
  for (const HostCommandDefinition& definition : kDefinitions) {
    const auto set = settings.triggers.find(definition.key);
    const std::string utf8 =
        set != settings.triggers.end() ? set->second : std::string(definition.default_trigger);
    // A command turned off is skipped before any check, so its default trigger may clash without
    // error.
    if (utf8.empty()) continue;
    const std::string what = "主机命令 " + std::string(definition.key) + " 的触发词“" + utf8 + "”";
    // Matching compares a whole chat line, so a trigger with a line break is refused before
    // conversion.
    if (utf8.find_first_of("\r\n") != std::string::npos) {
      return Status::Error(what + "不能包含换行");
    }
    text::GbkConversion gbk = text::Utf8ToGbk(utf8);
    if (gbk.error != text::GbkError::kNone) {
      return Status::Error(what + "含有 GBK 无法表示的字符" +
                           (gbk.character.empty() ? std::string() : "“" + gbk.character + "”"));
    }
    // The clash with the plugin is checked on the GBK bytes, the form the descriptor's triggers
    // hold.
    if (const auto taken = MatchTrigger(plugin, gbk.text)) {
      return Status::Error(what + "已被插件的命令 " + CommandName(*taken->entry) +
                           " 使用：请换一个触发词，或关闭这个主机命令");
    }
    // The trigger is compared in GBK only against the commands accepted so far, so the error names
    // the earlier key first.
    for (const HostCommand& other : commands) {
      if (other.trigger == gbk.text) {
        return Status::Error("主机命令 " + std::string(other.key) + " 和 " +
                             std::string(definition.key) + " 的触发词都是“" + utf8 + "”");
      }
    }
    // `trigger` keeps the GBK bytes used for matching, and `name` keeps the UTF-8 text for
    // display.
    commands.push_back(HostCommand{definition.id, definition.key, std::move(gbk.text), utf8,
                                   definition.description});
  }
  return Status::Ok();
}

const HostCommand* MatchHostCommand(const std::vector<HostCommand>& commands,
                                    std::string_view gbk_line) {
  // Returns the first match in definition order. Commands from ResolveHostCommands never share a
  // trigger, so at most one matches.
  for (const HostCommand& command : commands) {
    if (command.trigger == gbk_line) return &command;
  }
  return nullptr;
}

}  // namespace robothost
