// Options, settings file, plugin start and the network loop of "robothost onebot".
#include "host/onebot/onebot_main.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/core/config_setup.h"
#include "host/core/host_commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/run_directory.h"
#include "host/core/secret_source.h"
#include "host/core/settings_watcher.h"
#include "host/nickname/nickname_service.h"
#include "host/onebot/adapter.h"
#include "host/onebot/config.h"
#include "host/onebot/first_start.h"
#include "host/onebot/network.h"
#include "host/onebot/nickname_source.h"
#include "host/platform/files.h"
#include "host/platform/terminal.h"
#include "host/records/audit_log.h"
#include "host/records/group_switches.h"
#include "host/records/records_thread.h"
#include "host/webconsole/backups.h"
#include "host/webconsole/console_server.h"
#include "host/webconsole/sessions.h"

namespace robothost::onebot {
namespace {

constexpr std::string_view kProgram = "robothost onebot";
// How often the config files are looked at for a change of character set.
constexpr std::chrono::seconds kSettingsPollPeriod{2};

struct OneBotOptions {
  std::string config_path;
  std::string plugin_path;
  std::optional<std::uint16_t> nickname_port = nickname::kDefaultPort;
  bool examples = true;
  bool help = false;
  bool version = false;
};

std::vector<Option> OneBotOptionTable(OneBotOptions& options) {
  return {
      {"--config", "", "文件", OptionValue::kText,
       "JSON 格式的配置文件（见说明文档第 8 节）。不指定时用当前文件夹里的\n"
       "onebot.json；它不存在时自动生成一个，访问令牌和控制台密码随机生成，\n"
       "只在本机上监听",
       [&](std::string value) { options.config_path = std::move(value); }},
      {"--plugin", "", "路径", OptionValue::kText, "要加载的插件，优先于配置文件里的 plugin",
       [&](std::string value) { options.plugin_path = std::move(value); }},
      NicknamePortOption(options.nickname_port),
      NoExamplesOption(options.examples),
      HelpOption(options.help),
      VersionOption(options.version),
  };
}

std::string Usage(const std::vector<Option>& table) {
  return "用法：robothost onebot [--config 配置文件] [--plugin 插件]\n"
         "把插件接到 OneBot v11 实现（NapCat、Lagrange.OneBot、go-cqhttp 等）上，在真实的 QQ "
         "群里运行。\n" +
         DescribeOptions(table) + "按 Ctrl+C 或发送 SIGTERM 停止。\n";
}

// The settings file at `path`, with the secrets the environment or their files hold; false,
// after telling why on standard error, when it cannot be read or holds unusable settings.
bool ReadConfig(const std::string& path, Config& config) {
  std::string text;
  if (!platform::ReadWholeFile(path, text)) {
    platform::WriteError(std::string(kProgram) + "：无法读取配置文件 " + path + "\n");
    return false;
  }
  Result<Config> parsed = ParseConfig(text);
  if (!parsed.ok()) {
    platform::WriteError(std::string(kProgram) + "：" + path + "：" + parsed.message() + "\n");
    return false;
  }
  config = std::move(*parsed);
  Status secrets =
      ReadSecret({kAccessTokenVariable, config.access_token_file, "访问令牌"}, config.access_token);
  if (secrets.ok() && config.console.enabled) {
    secrets = ReadSecret({kConsolePasswordVariable, config.console.password_file, "控制台密码"},
                         config.console.password);
    if (secrets.ok()) secrets = CheckConsoleSettings(config.console);
  }
  if (!secrets.ok()) {
    platform::WriteError(std::string(kProgram) + "：" + secrets.message() + "\n");
    return false;
  }
  return true;
}

// The first start without a settings file: writes one at `path` with fresh secrets and tells
// the operator what to enter in the OneBot implementation. False, after telling why, when the
// file cannot be written.
bool WriteFirstStart(const std::string& path) {
  const FirstStartSecrets secrets = MakeFirstStartSecrets(webconsole::RandomToken);
  if (const Status written = WriteFirstStartSettings(path, secrets); !written.ok()) {
    platform::WriteError(std::string(kProgram) + "：" + written.message() + "\n");
    return false;
  }
  platform::WriteOutput(FirstStartInstructions(path, secrets));
  return true;
}

}  // namespace

int RunOneBot(const std::vector<std::string>& arguments) {
  OneBotOptions options;
  const std::vector<Option> table = OneBotOptionTable(options);
  if (const Status read = ReadOptions(arguments, table, kProgram); !read.ok()) {
    platform::WriteError(read.message());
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
  if (options.config_path.empty()) {
    options.config_path = kDefaultSettingsFile;
    if (!platform::IsFile(options.config_path) && !WriteFirstStart(options.config_path)) {
      return kExitFailure;
    }
  }
  Config config;
  if (!ReadConfig(options.config_path, config)) return kExitUsage;
  SetLogLevel(config.log_level);

  const RunDirectory run = ProgramDirectory();
  const ConfigSetup setup =
      PrepareConfigDirectory(run.path, options.examples ? run.Examples() : "");
  if (setup.created_directory) LogInfo("已创建配置目录 " + run.Config());
  for (const std::string& renamed : setup.renamed) LogWarning(renamed);
  if (!setup.unwritable.empty()) {
    LogError(setup.unwritable);
    return kExitFailure;
  }
  for (const std::string& file : setup.created_files) LogInfo("已写入示例配置 " + file);
  for (const std::string& problem : setup.problems) LogWarning(problem);

  // The groups' switches are read before anything answers; a damaged file stops the start
  // rather than answer groups that were switched off.
  Result<std::unique_ptr<CommandGate>> opened =
      records::OpenCommandGate(run.path, config.command_limits);
  if (!opened.ok()) {
    LogError(opened.message());
    return kExitFailure;
  }
  const std::unique_ptr<CommandGate> gate = std::move(*opened);
  // The console and the leaderboards read the profile files on one thread of their own, which
  // outlives the adapter (declared first, it goes last).
  records::RecordsThread records;
  Adapter adapter(config);
  adapter.SetCommandGate(gate.get());
  if (const Status started = adapter.Start(ChoosePlugin(run, {options.plugin_path, config.plugin}),
                                           run.HostApiLibrary());
      !started.ok()) {
    LogError(started.message());
    return kExitFailure;
  }
  for (const HostCommand& command : adapter.host_commands()) {
    LogInfo("主机命令 " + command.name + "：" + std::string(command.description));
  }
  const Status records_started = records.Start(run.path);
  if (records_started.ok()) {
    adapter.SetRecords(&records);
  } else if (config.console.enabled) {
    LogError(records_started.message());
    adapter.Stop();
    return kExitFailure;
  } else {
    LogWarning(records_started.message() + "；排行榜将无法回答，也不会定时备份");
  }
  adapter.status().SetTransport(config.reverse_ws            ? RunStatus::Transport::kReverseWs
                                : !config.forward_ws.empty() ? RunStatus::Transport::kForwardWs
                                                             : RunStatus::Transport::kHttpPost);
  std::unique_ptr<webconsole::ConsoleServer> console_server;
  if (config.console.enabled) {
    Result<std::unique_ptr<webconsole::ConsoleServer>> console =
        webconsole::StartConsole(config.console, adapter.status(), records, gate.get(), run.path,
                                 [](const std::string& line) { LogWarning(line); });
    if (!console.ok()) {
      LogError(console.message());
      adapter.Stop();
      return kExitFailure;
    }
    console_server = std::move(*console);
    LogInfo("网页控制台在 " + console_server->Url() + " 上等待访问");
  }
  // Scheduled backups into backups/ beside config/, taken on the records thread.
  std::unique_ptr<webconsole::BackupSchedule> backups;
  if (config.backup_interval_hours > 0 && records_started.ok()) {
    const std::string directory = records::BackupsDirectory(run.path);
    backups = std::make_unique<webconsole::BackupSchedule>(
        directory, std::chrono::hours(config.backup_interval_hours), gate.get(), adapter.status(),
        records);
    LogInfo("定时备份：每 " + std::to_string(config.backup_interval_hours) + " 小时一次，存进 " +
            directory);
  }
  // The plugin's nickname lookups are answered through the QQ account that received the command
  // that is running.
  OneBotNameSource names(adapter);
  const std::unique_ptr<nickname::NicknameService> nickname_service =
      nickname::StartForRunDirectory(options.nickname_port, names, run.path,
                                     {[](const std::string& line) { LogInfo(line); },
                                      [](const std::string& line) { LogWarning(line); }});
  // Settings files saved as UTF-8 are reported at start and whenever they change.
  const SettingsEncodingWatcher encoding(
      SettingsEncodingWatch(run.Config(), platform::ExecutablePath()), kSettingsPollPeriod,
      [&adapter](const std::vector<SettingsEncodingWatch::Change>& changes,
                 const std::vector<std::string>& warnings) {
        for (const SettingsEncodingWatch::Change& change : changes) {
          change.warning ? LogWarning(change.message) : LogInfo(change.message);
        }
        adapter.status().SetSettingsWarnings(warnings);
      });
  const int result = RunNetwork(config, adapter);
  LogInfo("已停止");
  return result == 0 ? 0 : kExitFailure;
}

}  // namespace robothost::onebot
