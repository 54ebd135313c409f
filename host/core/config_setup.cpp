// Creating config/, giving the plugin's files this platform's names, checking that the plugin
// can write there, and adding the example settings and the nickname service where they are
// missing.
#include "host/core/config_setup.h"

#include <optional>
#include <string_view>

#include "host/core/config_files.h"
#include "host/core/run_directory.h"
#include "host/core/settings_encoding.h"
#include "host/platform/files.h"
#include "host/text/gbk.h"

namespace robothost {
namespace {

// The profile files that have an example.
constexpr std::string_view kExampleConfigFiles[] = {kPetFile, kWorkFile};

struct Section {
  std::string name;   // GBK, without brackets
  std::string block;  // the header line and every line up to the next header
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The section name if `line` is a section header "[name]", blanks around it allowed.
std::optional<std::string> SectionName(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  // The closing bracket must be a character of its own, not the end of a Chinese character.
  std::size_t last = 0;
  for (std::size_t i = 0; i < line.size(); i += text::GbkCharacterLength(line, i)) last = i;
  if (last == 0 || line[last] != ']' || last != line.size() - 1) return std::nullopt;
  return std::string(line.substr(1, line.size() - 2));
}

template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::string_view::size_type newline = text.find('\n');
    const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    visit(text.substr(0, length));
    text.remove_prefix(length);
  }
}

std::vector<Section> SplitSections(std::string_view text) {
  std::vector<Section> sections;
  ForEachLine(text, [&](std::string_view line) {
    std::string_view content = line;
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    if (std::optional<std::string> name = SectionName(content)) {
      sections.push_back(Section{*name, {}});
    }
    if (!sections.empty()) sections.back().block.append(line);  // lines before any header drop
  });
  return sections;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The value of `key` in section `section` of an INI text (every text GBK): the first such line
// of the first such section, blanks around the key and the value dropped.
std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key) {
  for (const Section& candidate : SplitSections(text)) {
    if (candidate.name != section) continue;
    std::optional<std::string> value;
    ForEachLine(candidate.block, [&](std::string_view line) {
      const std::string_view::size_type equals = line.find('=');
      if (value || equals == std::string_view::npos || Trim(line.substr(0, equals)) != key) {
        return;
      }
      value = std::string(Trim(line.substr(equals + 1)));
    });
    return value;
  }
  return std::nullopt;
}

// Gives each plugin file this platform's name where only the other platform's is there.
void RepairFileNames(const std::string& config, ConfigSetup& setup) {
  for (const std::string_view name : kPluginConfigFiles) {
    const std::string shown = "config/" + std::string(name);
    const Result<platform::NameRepair> repair =
        platform::RepairOtherPlatformName(config, name, text::Utf8ToGbk(name).text);
    if (!repair.ok()) {
      setup.problems.push_back("无法把" + std::string(platform::OtherPlatformNames()) + "的 " +
                               shown + " 改成这里的文件名：" + repair.message());
      continue;
    }
    switch (*repair) {
      case platform::NameRepair::kNone:
        break;
      case platform::NameRepair::kRenamed:
        setup.renamed.push_back(shown + " 原来用的是" +
                                std::string(platform::OtherPlatformNames()) +
                                "（从另一个系统复制过来的），插件找不到它；已改成这里的文件名");
        break;
      case platform::NameRepair::kBothExist:
        setup.problems.push_back(
            shown + " 有两份：这里的文件名一份，" + std::string(platform::OtherPlatformNames()) +
            "一份（从另一个系统复制过来的）。插件只读前一份，两份都没有改动；要用另一份，先把 " +
            shown + " 移到别处，再启动 robothost，它会改好名字");
        break;
    }
  }
}

bool HasSection(std::string_view text, const std::string& name) {
  bool found = false;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const std::optional<std::string> header = SectionName(line);
    if (header && *header == name) found = true;
  });
  return found;
}

void AddMissingSections(const std::string& path, const std::string& file_name,
                        std::string_view example, ConfigSetup& setup) {
  std::string existing;
  if (!platform::ReadWholeFile(path, existing)) {
    setup.problems.push_back("无法读取 " + path);
    return;
  }
  // Its sections are there, in UTF-8: GBK ones beside them would only make a file of two
  // character sets that no converter reads. The operator is told to convert it instead.
  if (SavedAsUtf8(existing)) return;
  for (const Section& section : SplitSections(example)) {
    if (HasSection(existing, section.name)) continue;
    std::string addition;
    if (!existing.empty() && existing.back() != '\n') addition += "\r\n";
    addition += section.block;
    if (addition.back() != '\n') addition += "\r\n";
    if (!platform::AppendToFile(path, addition)) {
      setup.problems.push_back("无法写入 " + path);
      return;
    }
    existing += addition;
    setup.added_sections.push_back(file_name + " [" + text::GbkToUtf8(section.name) + "]");
  }
}

}  // namespace

ConfigSetup PrepareConfigDirectory(const std::string& run_directory,
                                   const std::string& examples_directory) {
  ConfigSetup setup;
  const std::string config = RunDirectory{run_directory}.Config();
  if (!platform::IsDirectory(config)) {
    if (!platform::MakeDirectory(config)) {
      setup.problems.push_back("无法创建配置目录 " + config);
      return setup;
    }
    setup.created_directory = true;
  }
  RepairFileNames(config, setup);
  if (const Status probe = platform::ProbeWritableDirectory(config); !probe.ok()) {
    setup.unwritable = "配置目录 " + config + " 不能写入（" + probe.message() +
                       "）：插件会存不下任何玩家的进度。请" +
                       platform::WritableDirectoryFix(config) + "，然后重新启动";
    return setup;
  }
  if (examples_directory.empty()) return setup;
  for (const std::string_view name : kExampleConfigFiles) {
    const std::string file_name(name);
    std::string example;
    if (!platform::ReadWholeFile(platform::JoinPath(examples_directory, file_name), example)) {
      continue;
    }
    const std::string path = platform::JoinPath(config, file_name);
    if (!platform::IsFile(path)) {
      if (platform::CreateNewFile(path, example)) {
        setup.created_files.push_back(file_name);
      } else {
        setup.problems.push_back("无法创建 " + path);
      }
      continue;
    }
    AddMissingSections(path, file_name, example, setup);
  }
  return setup;
}

Result<bool> WriteNicknameSettingIfMissing(const std::string& run_directory,
                                           const std::string& address) {
  const std::string path = platform::JoinPath(RunDirectory{run_directory}.Config(), kNicknameFile);
  if (platform::IsFile(path)) return false;
  // A comment line the plugin's reader skips, for the operator who opens the file.
  const std::string text =
      "; robothost 自带的昵称服务。用自己的服务时，把地址改成它的（见 docs/operator-guide.md "
      "第 5 节）\r\n[昵称服务]\r\n地址=" +
      address + "\r\n";
  const std::string content = text::Utf8ToGbk(text).text;
  if (!platform::CreateNewFile(path, content)) {
    if (!platform::IsFile(path)) return Status::Error("无法创建 " + path);
    return false;
  }
  return true;
}

std::optional<std::string> NicknameSetting(const std::string& run_directory) {
  std::string content;
  if (!platform::ReadWholeFile(
          platform::JoinPath(RunDirectory{run_directory}.Config(), kNicknameFile), content)) {
    return std::nullopt;
  }
  const std::optional<std::string> address =
      IniValue(content, text::Utf8ToGbk("昵称服务").text, text::Utf8ToGbk("地址").text);
  if (!address) return std::nullopt;
  return text::GbkToUtf8(*address);
}

}  // namespace robothost
