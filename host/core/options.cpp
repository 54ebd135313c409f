// Reading a command line against a table of options, and the table's part of the usage text.
#include "host/core/options.h"

#include "host/core/version.h"
#include "host/text/utf8.h"

namespace robothost {
namespace {

// Where the help of each option starts, counted from 0.
constexpr std::size_t kHelpColumn = 18;

// Matches the long name, or the alias when one is set. The first option in table order wins.
const Option* Find(const std::vector<Option>& options, std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// Whether `value` suits `option`; an error says why, as the end of a message.
Status CheckValue(const Option& option, std::string_view name, const std::string& value) {
  // The UTF-8 check applies to every value, before the checks by kind.
  if (text::FindInvalidUtf8(value) != std::string::npos) {
    return Status::Error("选项 " + std::string(name) + " 的值不是有效的 UTF-8 文本");
  }
  // Numbers reuse IsQqNumber, so a value must be 1 to 20 ASCII digits.
  if (option.value == OptionValue::kNumber && !IsQqNumber(value)) {
    return Status::Error(std::string(name) + " 的值只能由数字组成：" + value);
  }
  // "off" passes. Otherwise the value must be 1 to 5 digits no greater than 65535, and the length
  // test keeps stoi from overflowing. "99999" passes the length test but fails the range; "0" is
  // accepted.
  if (option.value == OptionValue::kPort && value != "off" &&
      (value.empty() || value.size() > 5 || !IsQqNumber(value) || std::stoi(value) > 65535)) {
    return Status::Error(std::string(name) + " 的值只能是 0 到 65535 的端口号或 off：" + value);
  }
  if (option.value == OptionValue::kName && value.empty()) {
    return Status::Error(std::string(name) + " 的值不能为空");
  }
  return Status::Ok();
}

}  // namespace

// Only ASCII '0' to '9' count, and leading zeros are allowed.
bool IsQqNumber(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Option NoExamplesOption(bool& examples) {
  return {"--no-examples",
          "",
          "",
          OptionValue::kNone,
          "第一次启动时不写入示例等级名称和称号",
          [&examples](std::string) { examples = false; }};
}

// The default shown in the help is the port's value when the table is built.
Option NicknamePortOption(std::optional<std::uint16_t>& port) {
  return {"--nickname-port",
          "",
          "端口",
          OptionValue::kPort,
          "自带昵称服务在 127.0.0.1 上的端口（默认 " +
              (port ? std::to_string(*port) : std::string("off")) +
              "；0 表示任选一个空闲端口；\noff 表示不提供）",
          [&port](std::string value) {
            if (value == "off") {
              port.reset();
            } else {
              // CheckValue has already limited the value to at most 65535, so the cast keeps it
              // whole: "00080" becomes 80.
              port = static_cast<std::uint16_t>(std::stoi(value));
            }
          }};
}

Option HelpOption(bool& help) {
  return {"--help",           "-h",           "",
          OptionValue::kNone, "显示这份帮助", [&help](std::string) { help = true; }};
}

Option VersionOption(bool& version) {
  return {"--version",        "",           "",
          OptionValue::kNone, "显示版本号", [&version](std::string) { version = true; }};
}

std::string VersionLine() { return "robothost " + std::string(Version()) + "\n"; }

Status ReadOptions(const std::vector<std::string>& arguments, const std::vector<Option>& options,
                   std::string_view program) {
  // Every error starts with the program name and ends with a newline.
  const auto fail = [&](const std::string& why) {
    return Status::Error(std::string(program) + "：" + why + "\n");
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    bool has_value = false;
    // The "--name=value" form splits at the first '=', so a value may contain '='. An empty value
    // after '=' still counts as given.
    if (const std::string::size_type equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      has_value = true;
    }
    const Option* option = Find(options, name);
    if (option == nullptr) return fail("未知的选项 " + name + "（--help 查看用法）");
    // A flag ignores any "=value" written with it.
    if (option->value == OptionValue::kNone) {
      option->set({});
      continue;
    }
    if (!has_value) {
      // Otherwise the next argument becomes the value, even one that starts with "--".
      if (i + 1 >= arguments.size()) return fail("选项 " + name + " 缺少值");
      value = arguments[++i];
    }
    if (const Status checked = CheckValue(*option, name, value); !checked.ok()) {
      return fail(checked.message());
    }
    // A repeated option is set again. When a later argument fails, the options already read stay
    // set.
    option->set(std::move(value));
  }
  return Status::Ok();
}

std::string DescribeOptions(const std::vector<Option>& options) {
  std::string text;
  for (const Option& option : options) {
    std::string head = "  ";
    head += option.name;
    if (!option.value_name.empty()) {
      head += ' ';
      head += option.value_name;
    }
    // The padding is counted in terminal columns, so wide value names such as "端口" still align. A
    // head that already reaches column 18 gets a single space.
    const std::size_t columns = text::TerminalColumns(head);
    head.append(columns < kHelpColumn ? kHelpColumn - columns : 1, ' ');
    text += head;
    // A '\n' in the help continues it on the next line, indented to the help column, as in
    // --nickname-port.
    for (const char c : option.help) {
      text += c;
      if (c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace robothost
