// The info export. The command descriptor is how a robot host learns which chat messages to
// route to which export; the call also opens the console window.
#include "plugin/info_export.h"

#include <array>
#include <string_view>

#include "console/console_window.h"

namespace plugin {
namespace {

// One command as the host reads it; DescriptorText writes these fields in between fixed lines, so
// their order here is not the order of the output lines.
struct CommandDescriptor {
  std::string_view title;
  std::string_view description;
  std::string_view trigger_prefix;
  std::string_view param_hint;
  std::string_view trigger_suffix;
  std::string_view export_name;
};

// Shared by both translation commands, so their parameter hints stay identical.
constexpr std::string_view kTranslateHint = "这里输入你要转换的文字";

// Each entry becomes one ten-line block of the descriptor; the host's routing is whatever these
// texts say.
constexpr std::array<CommandDescriptor, 9> kCommands = {{
    {"宠物喂养", "细心照料下你的宠物吧！", "@喂养", "", "", "喂养宠物"},
    {"宠物信息", "查询宠物的信息", "@查询", "", "", "信息查询"},
    {"宠物工作", "赚钱去~~！", "@工作", "", "", "打工"},
    {"宠物猜猜乐", "让宠物也来娱乐下吧！", "@猜数[", "数字", "]", "猜大小"},
    {"宠物翻译家", "简体到繁体字体转换", "@简-繁[", kTranslateHint, "]", "简体到繁体"},
    {"宠物翻译家", "繁体到简体字体转换", "@繁-简[", kTranslateHint, "]", "繁体到简体"},
    {"QQ昵称获取", "获取QQ昵称", "@获取[", "要获取昵称的QQ号", "]", "昵称获取"},
    {"Morvel宠物系统功能表", "Morvel宠物系统功能查询", "@命令表", "", "", "功能表"},
    {"宠物T人", "T人插件", "@T[", "QQ号", "]", "T人"},
}};

// Every line, the last included, ends in CR LF, and an empty field still yields an empty line, so
// each field keeps its position within the block.
void AppendLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append("\r\n");
}

}  // namespace

std::string DescriptorText() {
  std::string text;
  // A size hint only: the string still grows past it if the entries need more.
  text.reserve(1024);
  for (const CommandDescriptor& command : kCommands) {
    // The separator goes before every entry but the first; after the first entry the text is never
    // empty, since each AppendLine adds at least CR LF.
    if (!text.empty()) text.append("\r\n-----\r\n");
    AppendLine(text, command.title);
    AppendLine(text, "1.0");
    AppendLine(text, "Morvel");
    AppendLine(text, command.description);
    AppendLine(text, command.trigger_prefix);
    AppendLine(text, command.param_hint);
    AppendLine(text, command.trigger_suffix);
    AppendLine(text, command.export_name);
    AppendLine(text, "1");
    AppendLine(text, "假");
  }
  return text;
}

common::Reply DescribeAndOpenConsole() {
  // The text is built before the window opens and is returned whatever the window does.
  common::Reply reply = common::Reply::Owned(DescriptorText());
  console::OpenConsoleWindow();
  return reply;
}

}  // namespace plugin
