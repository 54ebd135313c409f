// "robothost to-gbk [文件…]": each named file, or every file of config/ beside the program that
// is saved as UTF-8, converted to GBK under the plugin's own lock, its original kept as a backup.
#include "host/tools/to_gbk_main.h"

#include <optional>
#include <string_view>

#include "host/core/config_files.h"
#include "host/core/options.h"
#include "host/core/run_directory.h"
#include "host/core/settings_encoding.h"
#include "host/platform/files.h"
#include "host/platform/terminal.h"
#include "host/tools/locked_rewrite.h"

namespace robothost::tools {
namespace {

constexpr std::string_view kProgram = "robothost to-gbk";

std::string Usage() {
  return "用法：robothost to-gbk [文件…]\n"
         "把存成 UTF-8 的配置文件转换成插件读取的 GBK 编码，原文件另存为“文件名.utf8.bak”。\n"
         "不写文件时，转换程序旁 config/ 里所有存成 UTF-8 的插件配置文件。\n"
         "已经是 GBK（或只有 ASCII 字符）的文件不会改动。可以在 robothost 运行时转换：\n"
         "转换和插件的写入轮流进行，不会丢掉玩家的记录。\n";
}

// The first name beside `path` that no file has: X.utf8.bak, X.utf8.1.bak, X.utf8.2.bak, ...
// written with `content` (never over an existing file). Empty when none could be written.
std::string WriteBackup(const std::string& path, const std::string& content) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backup =
        path + (attempt == 0 ? ".utf8.bak" : ".utf8." + std::to_string(attempt) + ".bak");
    if (platform::IsFile(backup)) continue;
    return platform::CreateNewFile(backup, content) ? backup : std::string();
  }
  return {};
}

// Converts one file; false when it needed converting and could not be.
bool ConvertFile(const std::string& path) {
  const auto say = [](const std::string& line) { platform::WriteOutput(line + "\n"); };
  const std::optional<std::string> native = platform::NarrowSystemPath(path);
  if (!native) {
    say(path + "：路径含有系统代码页无法表示的字符，无法转换");
    return false;
  }
  std::string problem;
  std::string backup;
  bool was_utf8 = false;
  const RewriteOutcome outcome =
      RewriteUnderPluginLock(*native, [&](const std::string& current, std::string& replacement) {
        was_utf8 = SavedAsUtf8(current);
        if (!was_utf8) return false;
        GbkSettings converted = ConvertSettingsToGbk(current);
        if (!converted.gbk) {
          problem = converted.problem;
          return false;
        }
        // The backup holds exactly the bytes replaced, taken under the same lock.
        backup = WriteBackup(path, current);
        if (backup.empty()) {
          problem = "无法在旁边写入备份 " + path + ".utf8.bak";
          return false;
        }
        replacement = std::move(*converted.gbk);
        return true;
      });
  switch (outcome) {
    case RewriteOutcome::kRewritten:
      say("已转换为 GBK：" + path + "（原文件保存为 " + backup + "）");
      return true;
    case RewriteOutcome::kLeft:
      if (!was_utf8) {
        say(path + " 不是存成 UTF-8 的配置文件（已经是 GBK，或只有 ASCII 字符），没有改动");
        return true;
      }
      say(path + "：" + problem + "。文件没有改动");
      return false;
    case RewriteOutcome::kMissing:
      say("找不到 " + path);
      return false;
    case RewriteOutcome::kFailed:
      say("无法读写 " + path + "，文件没有改动" +
          (backup.empty() ? std::string() : "（多出的备份 " + backup + " 可以删除）"));
      return false;
  }
  return false;
}

// The plugin's files in config/ beside the program that are saved as UTF-8.
std::vector<std::string> Utf8FilesInConfig() {
  const std::string config = ProgramDirectory().Config();
  std::vector<std::string> found;
  for (const std::string_view name : kPluginConfigFiles) {
    const std::string path = platform::JoinPath(config, name);
    std::string content;
    if (platform::ReadWholeFile(path, content) && SavedAsUtf8(content)) found.push_back(path);
  }
  if (found.empty()) {
    platform::WriteOutput(config + " 里没有存成 UTF-8 的插件配置文件，没有需要转换的\n");
  }
  return found;
}

}  // namespace

int RunToGbk(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      platform::WriteOutput(Usage());
      return 0;
    }
    if (argument.starts_with("--")) {
      platform::WriteError(std::string(kProgram) + "：未知的选项 " + argument +
                           "（--help 查看用法）\n");
      return kExitUsage;
    }
    files.push_back(argument);
  }
  if (files.empty()) files = Utf8FilesInConfig();
  bool all_done = true;
  for (const std::string& file : files) all_done = ConvertFile(file) && all_done;
  return all_done ? 0 : kExitFailure;
}

}  // namespace robothost::tools
