// The terminal session: slash commands, sender switching, and chat lines sent to the plugin.
#include "host/chat/session.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/core/options.h"
#include "host/core/placeholders.h"
#include "host/core/trigger.h"
#include "host/platform/terminal.h"
#include "host/records/rankings.h"
#include "host/text/gbk.h"
#include "host/text/utf8.h"

namespace robothost {
namespace {

// Writes host messages, each line marked with "* " so it is never taken for a reply.
void Notice(std::string_view text) {
  // Each line, including a last one without a line break, gets its own "* " prefix and a closing
  // newline. For example "a\nb" becomes "* a\n* b\n", and "a\n" becomes just "* a\n" because the
  // loop stops once the text is used up.
  std::string marked;
  while (!text.empty()) {
    const std::string_view::size_type newline = text.find('\n');
    marked += "* ";
    marked += text.substr(0, newline);
    marked += '\n';
    // Without this break, remove_prefix(npos + 1) would remove nothing and the loop would never
    // end.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  platform::WriteOutput(marked);
}

// Only space and tab count as blanks here, so Trim and SplitFirstWord leave any other whitespace
// inside names.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to its first blank, and the rest without the blanks around it.
std::pair<std::string_view, std::string_view> SplitFirstWord(std::string_view text) {
  // For "/qq 123  小红" the first word is "/qq" and the rest is "123  小红". Inner blanks stay, so a
  // nickname given to /name may contain spaces.
  const std::string_view::size_type space = text.find_first_of(" \t");
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), Trim(text.substr(space))};
}

std::string Trigger(const CommandEntry& entry) {
  // The GBK parts are joined before a single conversion to UTF-8, so the listed trigger shows the
  // parameter hint where the parameter would be typed.
  return text::GbkToUtf8(entry.trigger_prefix + entry.param_hint + entry.trigger_suffix);
}

}  // namespace

std::string HostCommandHelp() {
  return "主机命令（以 / 开头的行不会发给插件）：\n"
         "  /qq QQ号 [昵称]   换一个人发言（省略昵称时沿用这个 QQ 上次的昵称）\n"
         "  /name 昵称        修改当前发言人的昵称（回复里的 [name]）\n"
         "  /group 群号       换一个群\n"
         "  /bot 名字         修改机器人的名字（回复里的 [cqname]）\n"
         "  /who              显示当前的发言人、群和机器人\n"
         "  /commands         列出插件的聊天命令和主机自己的聊天命令\n"
         "  /help             显示这份帮助\n"
         "  /quit             退出\n"
         "  //文字            发送以 / 开头的聊天消息\n"
         "其余每一行都作为群聊消息发给插件。";
}

Session::Session(Plugin& plugin, std::vector<CommandEntry> commands,
                 std::vector<HostCommand> host_commands, records::RecordsThread* records,
                 CommandGate* gate, SessionSettings settings, RunStatus& status, KnownNames& names,
                 SetKickHandler set_kick_handler)
    : plugin_(plugin),
      status_(status),
      set_kick_handler_(set_kick_handler),
      commands_(std::move(commands)),
      host_commands_(std::move(host_commands)),
      records_(records),
      gate_(gate),
      settings_(std::move(settings)),
      names_(names) {
  // Registering the starting sender lets /who list it, and lets a later /qq back to this number
  // recover its name.
  names_.Set(settings_.qq, settings_.name);
}

void Session::PrintWelcome(const std::string& plugin_path) const {
  std::string text = "欢迎使用 robothost：在终端里和 QQ 群机器人插件聊天。\n";
  text += "插件：" + plugin_path + "（" + std::to_string(commands_.size()) + " 条聊天命令）\n";
  text += "你是 " + settings_.name + "（QQ " + settings_.qq + "），在群 " + settings_.group +
          " 里，机器人叫 " + settings_.bot + "。\n";
  text += "试试输入 @命令表 或 @喂养。\n";
  text += HostCommandHelp();
  // The welcome goes out through Notice so every line carries the "* " mark, and the command list
  // follows it.
  Notice(text);
  PrintCommands();
}

std::string Session::Prompt() const { return settings_.name + "(" + settings_.qq + ")> "; }

bool Session::HandleLine(std::string_view line) {
  // In script mode the line is echoed before any check, so a rejected line still appears next to
  // the notice about it. Invalid bytes are escaped and each NUL is written as \x00, so the echo
  // stays readable text.
  if (!settings_.interactive) {
    std::string shown = text::EscapeInvalidUtf8(line);
    for (std::string::size_type nul; (nul = shown.find('\0')) != std::string::npos;) {
      shown.replace(nul, 1, "\\x00");
    }
    platform::WriteOutput(Prompt() + shown + "\n");
  }
  const std::size_t invalid = text::FindInvalidUtf8(line);
  if (invalid != std::string_view::npos) {
    // The offset is shown one-based: an invalid byte at index 0 is reported as byte 1.
    Notice("这一行不是有效的 UTF-8 文本（从第 " + std::to_string(invalid + 1) +
           " 个字节起），没有发送。");
    return true;
  }
  if (line.find('\0') != std::string_view::npos) {
    Notice("这一行含有 NUL 字符，插件收不到完整的文字，没有发送。");
    return true;
  }
  // Only the first slash is dropped, so "//help" sends the chat message "/help" to the plugin
  // instead of running /help.
  if (line.starts_with("//")) {
    HandleChatLine(line.substr(1));
    return true;
  }
  // The result of HandleHostCommand becomes this method's result; it is false only for /quit and
  // /exit.
  if (line.starts_with("/")) return HandleHostCommand(line);
  HandleChatLine(line);
  return true;
}

bool Session::HandleHostCommand(std::string_view line) {
  const auto [command, arguments] = SplitFirstWord(line);
  // "/exit" ends the session just as "/quit" does, although the help lists only /quit.
  if (command == "/quit" || command == "/exit") return false;
  if (command == "/help") {
    Notice(HostCommandHelp());
  } else if (command == "/commands") {
    PrintCommands();
  } else if (command == "/who") {
    PrintIdentity();
    PrintSenders();
  } else if (command == "/qq") {
    SwitchSender(arguments);
  } else if (command == "/name") {
    RenameSender(arguments);
  } else if (command == "/group") {
    SwitchGroup(arguments);
  } else if (command == "/bot") {
    RenameBot(arguments);
  } else {
    Notice("未知的主机命令 " + std::string(command) + "，输入 /help 查看帮助。");
  }
  return true;
}

void Session::SwitchSender(std::string_view arguments) {
  const auto [qq, name] = SplitFirstWord(arguments);
  if (!IsQqNumber(qq)) {
    Notice("用法：/qq QQ号 [昵称]（QQ 号只能由数字组成）");
    return;
  }
  // The number is stored before the name lookup, so names_.Find sees the new number. With no known
  // name, the number itself becomes the name: "/qq 888" gives "888" unless 888 spoke earlier.
  settings_.qq = std::string(qq);
  if (!name.empty()) {
    settings_.name = std::string(name);
  } else {
    settings_.name = names_.Find(settings_.qq).value_or(settings_.qq);
  }
  // Storing the pair every time keeps the most recent name for the number, including a name given
  // on this line.
  names_.Set(settings_.qq, settings_.name);
  PrintIdentity();
}

void Session::RenameSender(std::string_view name) {
  // Notice returns void, so returning its call ends the method right after the usage hint.
  if (name.empty()) return Notice("用法：/name 昵称");
  settings_.name = std::string(name);
  names_.Set(settings_.qq, settings_.name);
  PrintIdentity();
}

void Session::SwitchGroup(std::string_view group) {
  if (!IsQqNumber(group)) return Notice("用法：/group 群号（群号只能由数字组成）");
  // Only the group changes. The gate looks up its per-group state by this value for the lines that
  // follow.
  settings_.group = std::string(group);
  PrintIdentity();
}

void Session::RenameBot(std::string_view name) {
  if (name.empty()) return Notice("用法：/bot 名字");
  settings_.bot = std::string(name);
  PrintIdentity();
}

void Session::PrintIdentity() const {
  Notice("发言人：" + settings_.name + "（QQ " + settings_.qq + "），群 " + settings_.group +
         "，机器人：" + settings_.bot);
}

void Session::PrintSenders() const {
  std::string text = "本次会话的发言人：";
  const std::vector<std::pair<std::string, std::string>> senders = names_.All();
  for (std::size_t i = 0; i < senders.size(); ++i) {
    if (i > 0) text += "、";
    text += senders[i].second + "（" + senders[i].first + "）";
  }
  Notice(text);
}

void Session::PrintCommands() const {
  std::string list = "插件的聊天命令（" + std::to_string(commands_.size()) + " 条）：";
  for (const CommandEntry& entry : commands_) {
    list += "\n  " + Trigger(entry) + "  " + text::GbkToUtf8(entry.title) + "：" +
            text::GbkToUtf8(entry.description) + "（" + text::GbkToUtf8(entry.export_name) + "）";
  }
  if (!host_commands_.empty()) {
    list +=
        "\n主机自己的聊天命令（" + std::to_string(host_commands_.size()) + " 条，不经过插件）：";
    for (const HostCommand& command : host_commands_) {
      list += "\n  " + command.name + "  " + std::string(command.description);
    }
  }
  Notice(list);
}

void Session::HandleChatLine(std::string_view line) {
  // The line is counted as seen before conversion, so lines rejected for GBK or left unanswered
  // are counted too.
  status_.MessageSeen();
  // Both the plugin and the host chat commands work on GBK text. A character outside GBK stops the
  // line here, and the notice names that character.
  const text::GbkConversion gbk = text::Utf8ToGbk(line);
  if (gbk.error == text::GbkError::kNotInGbk) {
    Notice("“" + gbk.character + "”（" + text::CodePointName(gbk.character) +
           "）不在 GBK 字符集中，插件无法接收，这一行没有发送。");
    return;
  }
  if (gbk.error != text::GbkError::kNone) {
    Notice("这一行无法转换为 GBK，没有发送。");
    return;
  }
  // Host chat commands are matched first, and the plugin's triggers are tried only when none
  // matches. A host command therefore hides a plugin trigger with the same text.
  const HostCommand* command = MatchHostCommand(host_commands_, gbk.text);
  std::optional<TriggerMatch> match;
  if (command == nullptr) {
    match = MatchTrigger(commands_, gbk.text);
    if (!match) {
      // Script runs stay quiet about unmatched lines, and an empty line gives no hint even at the
      // terminal.
      if (settings_.interactive && !line.empty()) {
        Notice("（这条消息没有匹配插件的任何命令；输入 /commands 查看命令）");
      }
      return;
    }
  }
  // As in a QQ group: a group that is off hears only its switches, and a member's burst or a
  // busy group's minute goes unanswered.
  if (gate_ != nullptr && (command == nullptr || !IsGroupSwitch(command->id)) &&
      !AdmitCommand(*gate_, status_, settings_.group, settings_.qq, CommandGate::Clock::now())) {
    // IsOn tells the two refusals apart: a group that is off, versus a group that is on but over
    // its limits.
    if (settings_.interactive) {
      Notice(gate_->IsOn(settings_.group) ? "（冷却中或本群本分钟的命令已达上限，这条命令没有回答）"
                                          : "（本群的宠物系统已关闭，这条命令没有回答）");
    }
    return;
  }
  if (command != nullptr) return AnswerHostCommand(*command);
  // The trigger's parameter goes to the plugin with the current group and sender; the other fields
  // are left empty.
  const cqp::CommandArgs args{match->parameter, {}, settings_.group, settings_.qq, {}};
  std::string reply;
  if (!CallPlugin(match->entry->export_name, args, reply)) {
    Notice("插件没有导出函数“" + text::GbkToUtf8(match->entry->export_name) + "”。");
    return;
  }
  if (reply.empty()) return;  // as in a chat: an empty reply posts nothing
  // Only replies that post something count as answered under the command's name.
  status_.CommandAnswered(CommandName(*match->entry));
  const Placeholders values{settings_.name, settings_.bot, "\n"};
  // The reply is converted from GBK before placeholders are replaced, so the UTF-8 sender and bot
  // names are inserted as they are.
  platform::WriteOutput(ReplacePlaceholders(text::GbkToUtf8(reply), values) + "\n");
}

bool Session::CallPlugin(const std::string& export_name, const cqp::CommandArgs& args,
                         std::string& reply) {
  // Without a kick handler, the library keeps its own kick report and nothing reaches the running
  // status.
  if (set_kick_handler_ == nullptr) return plugin_.CallCommand(export_name, args, reply);
  // The kicks of this call, as the plugin passed them (GBK), in the order it asked.
  std::vector<std::pair<std::string, std::string>> kicks;
  // The lambda captures nothing, so it converts to a plain function pointer; the kicks vector
  // travels as the context pointer.
  set_kick_handler_(
      [](void* context, const char* group, const char* member) {
        static_cast<decltype(kicks)*>(context)->emplace_back(group, member);
      },
      &kicks);
  const bool called = plugin_.CallCommand(export_name, args, reply);
  // Clearing the handler right after the call keeps later callbacks from writing into this local
  // vector once it is gone.
  set_kick_handler_(nullptr, nullptr);
  // The terminal removes nobody: it reports the call as the library would have, and the
  // running status keeps it, allowed, as the console's kick list shows every kick asked for.
  for (const auto& [group, member] : kicks) {
    const std::string group_text = text::GbkToUtf8(group);
    const std::string member_text = text::GbkToUtf8(member);
    Notice("[cqapi] api_kick_group：把成员 " + member_text + " 移出群 " + group_text);
    // Each kick is recorded with the current sender as operator, marked allowed, and given an
    // empty reason.
    status_.KickAsked({RunStatus::Clock::now(), group_text, settings_.qq, member_text, true, ""});
  }
  return called;
}

// The terminal's one group holds every user of the records; the names are those this session
// has used.
void Session::AnswerHostCommand(const HostCommand& command) {
  // With no gate, a group switch is not answered here and falls to the leaderboard check below.
  if (IsGroupSwitch(command.id) && gate_ != nullptr) {
    status_.HostCommandAnswered(command.name);
    // The id picks on or off, and the resulting text is written as a reply, without the notice
    // mark.
    platform::WriteOutput(SwitchGroupForMember(*gate_, settings_.group, settings_.qq,
                                               command.id == HostCommandId::kGroupOn, true) +
                          "\n");
    return;
  }
  // A host command that is neither a group switch nor a leaderboard gets no answer.
  if (!records::IsLeaderboard(command.id)) return;
  if (records_ == nullptr) {
    Notice("读不到插件的记录，" + command.name + " 无法回答（见启动时的提示）。");
    return;
  }
  records::Audience everyone;
  everyone.everyone = true;
  for (const auto& [qq, name] : names_.All()) {
    // Only QQ strings that parse as numbers get a display name; the others are skipped.
    if (const std::uint64_t number = records::QqNumber(qq);
        number != records::UserRow::kNotANumber) {
      everyone.names.emplace(number, name);
    }
  }
  std::string reply;
  // The reply is filled inside the callback and read right after Run returns.
  records_->Run([&](records::UserCache& users) {
    reply = records::LeaderboardReply(command.id, users.Current(), everyone, settings_.qq,
                                      settings_.name);
  });
  // An empty leaderboard reply prints nothing and is not counted as answered.
  if (reply.empty()) return;
  status_.HostCommandAnswered(command.name);
  platform::WriteOutput(reply + "\n");
}

}  // namespace robothost
