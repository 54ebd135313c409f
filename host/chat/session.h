// A chat session in the terminal: who is speaking in which group, the host's own slash
// commands, and the round trip of each chat line through the host's chat commands or the
// plugin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/command_gate.h"
#include "host/core/descriptor.h"
#include "host/core/host_commands.h"
#include "host/core/name_source.h"
#include "host/core/plugin.h"
#include "host/core/run_status.h"
#include "host/cqapi/kick_handler.h"
#include "host/records/records_thread.h"

namespace robothost {

struct SessionSettings {
  std::string qq = "12345";
  std::string name = "小明";
  std::string group = "10001";
  std::string bot = "机器人";
  bool interactive = false;  // prompts, welcome and hints for a person at a terminal
};

class Session {
 public:
  // How the session takes over the host API library's kick report; null leaves the report to
  // the library (and kicks out of the running status).
  using SetKickHandler = decltype(&robothost_set_kick_handler);

  // `status` counts the chat lines sent to the plugin and the replies of each command, and
  // keeps the kicks the plugin asks for, which the session reports through `set_kick_handler`.
  // `host_commands` are answered before the plugin's triggers, the leaderboards from every user
  // of the records through `records` (started; null when there is none: then they say so).
  // `gate` (null: every command answered) keeps the groups' switches and limits; the terminal
  // user may switch any group.
  // `names` keeps the name last used with each QQ number, for the nickname service too.
  Session(Plugin& plugin, std::vector<CommandEntry> commands,
          std::vector<HostCommand> host_commands, records::RecordsThread* records,
          CommandGate* gate, SessionSettings settings, RunStatus& status, KnownNames& names,
          SetKickHandler set_kick_handler = nullptr);

  // The greeting for a person at the terminal: who they are and the command list.
  void PrintWelcome(const std::string& plugin_path) const;

  // The prompt that stands before each line: the current sender's name and QQ number.
  std::string Prompt() const;

  // Handles one line of input (UTF-8, without its line break): a host command when it starts
  // with '/', otherwise a chat message for the plugin. In script mode the line is first echoed
  // after the prompt, so the output reads like the terminal. Returns false after /quit.
  bool HandleLine(std::string_view line);

 private:
  bool HandleHostCommand(std::string_view line);
  void HandleChatLine(std::string_view line);
  void AnswerHostCommand(const HostCommand& command);
  void SwitchSender(std::string_view arguments);
  void RenameSender(std::string_view name);
  void SwitchGroup(std::string_view group);
  void RenameBot(std::string_view name);
  void PrintIdentity() const;
  void PrintSenders() const;
  void PrintCommands() const;
  // Calls the plugin for one chat line; the kicks it asks for are reported and kept.
  bool CallPlugin(const std::string& export_name, const cqp::CommandArgs& args, std::string& reply);

  Plugin& plugin_;
  RunStatus& status_;
  SetKickHandler set_kick_handler_;
  std::vector<CommandEntry> commands_;
  std::vector<HostCommand> host_commands_;
  records::RecordsThread* records_;
  CommandGate* gate_;
  SessionSettings settings_;
  KnownNames& names_;  // QQ number -> the name last used with it
};

// The help text of the host's slash commands, one "* " line each.
std::string HostCommandHelp();

}  // namespace robothost
