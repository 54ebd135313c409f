// The terminal chat: options, the config folder and its checks, the plugin, the nickname
// service, then one line at a time from the terminal, a script file or standard input.
#include "host/chat/chat_main.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "host/chat/session.h"
#include "host/core/config_setup.h"
#include "host/core/console_settings.h"
#include "host/core/descriptor.h"
#include "host/core/host_commands.h"
#include "host/core/log.h"
#include "host/core/name_source.h"
#include "host/core/options.h"
#include "host/core/plugin.h"
#include "host/core/run_directory.h"
#include "host/core/run_status.h"
#include "host/core/secret_source.h"
#include "host/core/settings_encoding.h"
#include "host/nickname/nickname_service.h"
#include "host/platform/files.h"
#include "host/platform/library.h"
#include "host/platform/terminal.h"
#include "host/platform/window_messages.h"
#include "host/records/group_switches.h"
#include "host/records/records_thread.h"
#include "host/webconsole/console_server.h"

namespace robothost {
namespace {

using platform::WriteError;

struct ChatOptions {
  SessionSettings settings;
  std::string plugin_path;
  std::string script_path;     // "-" for standard input; empty: decided by the terminal
  std::string console_listen;  // the web console's address; empty: no console
  std::string console_password;
  std::string console_password_file;
  std::string console_timeout;             // milliseconds; empty: the default
  std::vector<std::string> host_triggers;  // "key=trigger", in the order given
  bool groups_off = false;
  std::string command_cooldown_ms;        // digits; empty: off
  std::string group_commands_per_minute;  // digits; empty: off
  std::optional<std::uint16_t> nickname_port = nickname::kDefaultPort;
  bool examples = true;
  bool help = false;
  bool version = false;
};

std::vector<Option> ChatOptionTable(ChatOptions& options) {
  return {
      {"--plugin", "", "路径", OptionValue::kText,
       "要加载的插件（默认：程序所在目录下的 " + PluginFileName() + "）",
       [&](std::string value) { options.plugin_path = std::move(value); }},
      {"--qq", "", "QQ号", OptionValue::kNumber, "发言人的 QQ 号（默认 12345）",
       [&](std::string value) { options.settings.qq = std::move(value); }},
      {"--name", "", "昵称", OptionValue::kName, "发言人的昵称（默认 小明）",
       [&](std::string value) { options.settings.name = std::move(value); }},
      {"--group", "", "群号", OptionValue::kNumber, "群号（默认 10001）",
       [&](std::string value) { options.settings.group = std::move(value); }},
      {"--bot", "", "名字", OptionValue::kName, "机器人的名字（默认 机器人）",
       [&](std::string value) { options.settings.bot = std::move(value); }},
      {"--script", "", "文件", OptionValue::kText,
       "逐行读取文件里的聊天消息并打印回复（- 表示标准输入）；\n"
       "标准输入不是终端时自动进入这种脚本模式",
       [&](std::string value) { options.script_path = std::move(value); }},
      {"--console", "", "地址", OptionValue::kName,
       "同时提供网页控制台，例如 127.0.0.1:8090（端口 0 表示任选一个空闲端口）",
       [&](std::string value) { options.console_listen = std::move(value); }},
      {"--console-password-file", "", "文件", OptionValue::kName,
       "从文件读取网页控制台的登录密码；监听本机以外的地址时必须设置，至少 8 个字符。\n"
       "也可以用环境变量 ROBOTHOST_CONSOLE_PASSWORD",
       [&](std::string value) { options.console_password_file = std::move(value); }},
      {"--console-password", "", "密码", OptionValue::kText,
       "直接给出控制台密码（本机其他用户用 ps 就能看到，请尽量改用上面两种方式）",
       [&](std::string value) { options.console_password = std::move(value); }},
      {"--console-timeout", "", "毫秒", OptionValue::kNumber,
       "网页控制台等待一个请求发完的时间，超时就断开连接（默认 5000）",
       [&](std::string value) { options.console_timeout = std::move(value); }},
      {"--host-command", "", "名称=触发词", OptionValue::kName,
       "修改主机自己的聊天命令的触发词，例如 leaderboard=@榜单；\n"
       "名称= 表示关闭这条命令；可以写多次（名称见 /commands 和运营者指南）",
       [&](std::string value) { options.host_triggers.push_back(std::move(value)); }},
      {"--groups-off", "", "", OptionValue::kNone,
       "没有开关过的群默认关闭：只回答用 @开启宠物 开启了的群",
       [&](std::string) { options.groups_off = true; }},
      {"--command-cooldown-ms", "", "毫秒", OptionValue::kNumber,
       "同一个人在同一个群里的命令被回答后，这段时间内的命令不回答（默认 0：不限制）",
       [&](std::string value) { options.command_cooldown_ms = std::move(value); }},
      {"--group-commands-per-minute", "", "条数", OptionValue::kNumber,
       "每个群每分钟最多回答的命令数（默认 0：不限制）",
       [&](std::string value) { options.group_commands_per_minute = std::move(value); }},
      NicknamePortOption(options.nickname_port),
      NoExamplesOption(options.examples),
      HelpOption(options.help),
      VersionOption(options.version),
  };
}

std::string Usage(const std::vector<Option>& table) {
  return "用法：robothost [选项]\n"
         "像 QQ 机器人主程序一样加载插件，在终端里和它聊天。\n" +
         DescribeOptions(table) + "\n" + HostCommandHelp() + "\n\n" +
         "另外两种用法：robothost onebot --help（接入真实的 QQ 群），\n"
         "robothost to-gbk --help（把存成 UTF-8 的配置文件转换成 GBK）。\n";
}

// A line for the terminal, kept for the console's 日志 page too.
void NoteAt(LogLevel level, const std::string& line) {
  KeepLogEntry(level, line);
  WriteError("robothost：" + line + "\n");
}
void Note(const std::string& line) { NoteAt(LogLevel::kInfo, line); }

void ReportConfigSetup(const ConfigSetup& setup, const std::string& config) {
  if (setup.created_directory) Note("已创建配置目录 " + config);
  for (const std::string& renamed : setup.renamed) Note(renamed);
  if (!setup.unwritable.empty()) Note(setup.unwritable);
  for (const std::string& file : setup.created_files) {
    Note("已写入示例配置 " + file + "（等级名称 / 称号，可随时修改）");
  }
  for (const std::string& section : setup.added_sections) Note("已补上示例配置 " + section);
  for (const std::string& problem : setup.problems) Note(problem);
}

// The plugin ends the whole program when a kick finds no host API library beside it; the
// operator hears of it at the start instead.
void CheckHostApiLibrary(const RunDirectory& run) {
  const std::string library = run.HostApiLibrary();
  if (platform::IsFile(library)) return;
  Note("找不到 " + library +
       "：插件要靠它踢人，有人发 @T[QQ号] 时插件会报错并结束 robothost。"
       "把构建目录里的 cqapi 库复制到 robothost 旁边");
}

// Tells the operator about settings files that turned UTF-8 (or back), and keeps the status
// page's list current.
void ReportSettingsEncoding(SettingsEncodingWatch& watch, RunStatus& status) {
  const std::vector<SettingsEncodingWatch::Change> changes = watch.Poll();
  if (changes.empty()) return;
  for (const SettingsEncodingWatch::Change& change : changes) Note(change.message);
  status.SetSettingsWarnings(watch.Warnings());
}

// Loads the plugin and reads its command list; null after telling why on standard error.
std::unique_ptr<Plugin> LoadPlugin(const std::string& path, std::vector<CommandEntry>& commands) {
  Result<std::unique_ptr<Plugin>> plugin = LoadPluginAndCommands(path, commands);
  if (!plugin.ok()) {
    WriteError("robothost：" + plugin.message() + "\n");
    return nullptr;
  }
  return std::move(*plugin);
}

// The host API library the plugin binds its kicks from, held from before the plugin loads
// until after it has gone, and the export through which the session reports those kicks.
// Without the library (the plugin then has no kick either) the setter is null.
class HostApiLibrary {
 public:
  explicit HostApiLibrary(const std::string& path) {
    const Result<platform::LibraryHandle> library = platform::LoadPluginLibrary(path);
    if (library.ok()) {
      library_ = *library;
      set_kick_handler_ = reinterpret_cast<Session::SetKickHandler>(
          platform::FindExport(library_, "robothost_set_kick_handler"));
    }
  }
  ~HostApiLibrary() { platform::UnloadPluginLibrary(library_); }
  HostApiLibrary(const HostApiLibrary&) = delete;
  HostApiLibrary& operator=(const HostApiLibrary&) = delete;

  Session::SetKickHandler set_kick_handler() const { return set_kick_handler_; }

 private:
  platform::LibraryHandle library_ = nullptr;
  Session::SetKickHandler set_kick_handler_ = nullptr;
};

// Where the chat lines come from: the lines of a script file, the terminal with its line
// editing, or standard input as it comes. A UTF-8 byte order mark before the first line is
// dropped.
class LineSource {
 public:
  // False, after telling why on standard error, when the script file cannot be read.
  [[nodiscard]] bool Open(const std::string& script_path, bool interactive) {
    interactive_ = interactive;
    from_file_ = !script_path.empty() && script_path != "-";
    if (!from_file_) return true;
    std::string text;
    if (!platform::ReadWholeFile(script_path, text)) {
      WriteError("robothost：无法读取脚本文件 " + script_path + "\n");
      return false;
    }
    script_ = SplitLines(text);
    return true;
  }

  // The next line; false at the end of the input.
  [[nodiscard]] bool Next(const std::string& prompt, std::string& line) {
    if (!Read(prompt, line)) return false;
    if (std::exchange(first_, false) && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    return true;
  }

 private:
  static std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
      const std::string_view::size_type newline = text.find('\n');
      std::string line(text.substr(0, newline));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      if (newline == std::string_view::npos) break;
      text.remove_prefix(newline + 1);
    }
    return lines;
  }

  bool Read(const std::string& prompt, std::string& line) {
    if (from_file_) {
      if (next_ == script_.size()) return false;
      line = std::move(script_[next_++]);
      return true;
    }
    if (!interactive_) return platform::ReadInputLine(line);
    if (platform::ReadTerminalLine(prompt, line)) return true;
    platform::WriteOutput("\n");  // the end of input leaves the cursor after the prompt
    return false;
  }

  bool interactive_ = false;
  bool from_file_ = false;
  bool first_ = true;
  std::vector<std::string> script_;
  std::size_t next_ = 0;
};

// The web console's settings from --console and --console-timeout, its password from
// --console-password-file or --console-password, or else the environment; false, after telling
// why on standard error, when they are refused. No console asked for leaves it disabled.
bool ReadConsoleOptions(const ChatOptions& options, ConsoleSettings& settings) {
  if (options.console_listen.empty()) return true;
  Status read;
  if (!options.console_password.empty() && !options.console_password_file.empty()) {
    read = Status::Error("--console-password 和 --console-password-file 只能使用一个");
  } else {
    if (!options.console_password.empty()) {
      WriteError(
          "robothost：提醒：命令行上的密码，本机其他用户用 ps 就能看到；请改用 "
          "--console-password-file 或环境变量 " +
          std::string(kConsolePasswordVariable) + "\n");
    }
    settings.password = options.console_password;
    // The environment is read only when neither option gives the password.
    const bool from_options =
        !options.console_password.empty() || !options.console_password_file.empty();
    const SecretSource source{from_options ? "" : kConsolePasswordVariable,
                              options.console_password_file, "控制台密码"};
    read = ReadSecret(source, settings.password);
    if (read.ok()) read = ParseConsoleListen(options.console_listen, settings);
    if (read.ok()) read = CheckConsoleSettings(settings);
    if (read.ok() && !options.console_timeout.empty()) {
      read = ParseConsoleTimeout(options.console_timeout, "--console-timeout", settings);
    }
    if (read.ok()) return true;
  }
  WriteError("robothost：" + read.message() + "\n");
  return false;
}

// The host's own chat commands after the --host-command options, checked against the plugin's
// triggers; false, after telling why on standard error, when they are refused.
bool ResolveChatHostCommands(const ChatOptions& options, const std::vector<CommandEntry>& plugin,
                             std::vector<HostCommand>& commands) {
  Status resolved;
  HostCommandSettings settings;
  for (const std::string& assignment : options.host_triggers) {
    resolved = ReadHostTriggerAssignment(settings, assignment);
    if (!resolved.ok()) break;
  }
  if (resolved.ok()) resolved = ResolveHostCommands(settings, plugin, commands);
  if (resolved.ok()) return true;
  WriteError("robothost：" + resolved.message() + "\n");
  return false;
}

// The groups' limits from the options; false, after telling why, for a number out of range.
bool ReadLimitOptions(const ChatOptions& options, CommandLimits& limits) {
  limits.groups_on_by_default = !options.groups_off;
  const struct {
    const std::string& text;
    std::string_view name;
    std::int64_t most;
    std::int64_t& out;
  } numbers[] = {
      {options.command_cooldown_ms, "--command-cooldown-ms", kLongestCooldownMs,
       limits.command_cooldown_ms},
      {options.group_commands_per_minute, "--group-commands-per-minute",
       kMostGroupCommandsPerMinute, limits.group_commands_per_minute},
  };
  for (const auto& number : numbers) {
    if (number.text.empty()) continue;
    if (number.text.size() > 12 || std::stoll(number.text) > number.most) {
      WriteError("robothost：" + std::string(number.name) + " 应当是 0 到 " +
                 std::to_string(number.most) + " 之间的整数\n");
      return false;
    }
    number.out = std::stoll(number.text);
  }
  return true;
}

// Starts the web console when it is enabled; false, after telling why, when it cannot listen.
bool StartChatConsole(const ConsoleSettings& settings, RunStatus& status,
                      records::RecordsThread& records, CommandGate& gate,
                      const std::string& run_directory,
                      std::unique_ptr<webconsole::ConsoleServer>& server) {
  if (!settings.enabled) return true;
  Result<std::unique_ptr<webconsole::ConsoleServer>> started =
      webconsole::StartConsole(settings, status, records, &gate, run_directory,
                               [](const std::string& line) { NoteAt(LogLevel::kWarning, line); });
  if (!started.ok()) {
    WriteError("robothost：" + started.message() + "\n");
    return false;
  }
  server = std::move(*started);
  WriteError("robothost：网页控制台在 " + server->Url() + " 上等待访问\n");
  return true;
}

}  // namespace

int RunChat(const std::vector<std::string>& arguments) {
  ChatOptions options;
  const std::vector<Option> table = ChatOptionTable(options);
  if (const Status read = ReadOptions(arguments, table, "robothost"); !read.ok()) {
    WriteError(read.message());
    return kExitUsage;
  }
  if (options.help) {
    platform::WriteOutput(Usage(table));
    return 0;
  }
  if (options.version) {
    platform::WriteOutput(VersionLine());
    return 0;
  }
  ConsoleSettings console_settings;
  if (!ReadConsoleOptions(options, console_settings)) return kExitUsage;
  CommandLimits limits;
  if (!ReadLimitOptions(options, limits)) return kExitUsage;

  const RunDirectory run = ProgramDirectory();
  const ConfigSetup setup =
      PrepareConfigDirectory(run.path, options.examples ? run.Examples() : "");
  ReportConfigSetup(setup, run.Config());
  if (!setup.unwritable.empty()) return kExitFailure;
  // The groups' switches are read before anything answers; a damaged file stops the start.
  Result<std::unique_ptr<CommandGate>> opened = records::OpenCommandGate(run.path, limits);
  if (!opened.ok()) {
    WriteError("robothost：" + opened.message() + "\n");
    return kExitFailure;
  }
  const std::unique_ptr<CommandGate> gate = std::move(*opened);
  // The switches' and limits' log lines are for a service's log, not for the terminal.
  SetLogLevel(LogLevel::kWarning);
  const std::string plugin_path = ChoosePlugin(run, {options.plugin_path});
  const HostApiLibrary host_api(run.HostApiLibrary());
  std::vector<CommandEntry> commands;
  const std::unique_ptr<Plugin> plugin = LoadPlugin(plugin_path, commands);
  if (plugin == nullptr) return kExitFailure;
  CheckHostApiLibrary(run);

  // The names the chat uses answer the plugin's nickname lookups.
  KnownNames known_names;
  const std::unique_ptr<nickname::NicknameService> nickname_service =
      nickname::StartForRunDirectory(options.nickname_port, known_names, run.path, {Note, Note});

  std::vector<HostCommand> host_commands;
  if (!ResolveChatHostCommands(options, commands, host_commands)) return kExitUsage;

  RunStatus status;
  SettingsEncodingWatch encoding(run.Config(), platform::ExecutablePath());
  ReportSettingsEncoding(encoding, status);
  std::vector<std::string> names;
  for (const CommandEntry& entry : commands) names.push_back(CommandName(entry));
  status.SetCommands(std::move(names));
  names.clear();
  for (const HostCommand& command : host_commands) names.push_back(command.name);
  status.SetHostCommands(std::move(names));
  // The console and the leaderboards read the profile files on one thread of their own.
  records::RecordsThread records;
  bool records_open = true;
  if (const Status started = records.Start(run.path); !started.ok()) {
    WriteError("robothost：" + started.message() + "\n");
    if (console_settings.enabled) return kExitFailure;
    records_open = false;
  }
  std::unique_ptr<webconsole::ConsoleServer> console_server;
  if (!StartChatConsole(console_settings, status, records, *gate, run.path, console_server)) {
    return kExitFailure;
  }

  options.settings.interactive = options.script_path.empty() && platform::InputIsInteractive();
  LineSource lines;
  if (!lines.Open(options.script_path, options.settings.interactive)) return kExitUsage;
  Session session(*plugin, std::move(commands), std::move(host_commands),
                  records_open ? &records : nullptr, gate.get(), options.settings, status,
                  known_names, host_api.set_kick_handler());
  if (options.settings.interactive) session.PrintWelcome(plugin_path);
  for (std::string line; lines.Next(session.Prompt(), line);) {
    if (!session.HandleLine(line)) break;
    platform::ProcessPendingMessages();
    ReportSettingsEncoding(encoding, status);
  }
  return 0;
}

}  // namespace robothost
