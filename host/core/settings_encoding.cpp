// Telling a settings file saved as UTF-8 from one saved as GBK, converting it, and watching the
// plugin's files for it.
#include "host/core/settings_encoding.h"

#include <utility>

#include "host/core/config_files.h"
#include "host/text/gbk.h"
#include "host/text/utf8.h"

namespace robothost {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lead and trail bytes of a GB2312 character both lie in 0xA1..0xFE.
bool InGb2312Rows(unsigned char byte) { return byte >= 0xA1 && byte <= 0xFE; }

// Whether every byte above ASCII pairs into a character of GB2312's rows.
bool SensibleGbk(std::string_view content) {
  // Each byte at or above 0x80 must begin a pair whose two bytes are both in that range; a lone
  // last byte fails, and so does a UTF-8 continuation byte in 0x80..0xA0.
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto byte = static_cast<unsigned char>(content[i]);
    if (byte < 0x80) continue;
    if (i + 1 >= content.size() || !InGb2312Rows(byte) ||
        !InGb2312Rows(static_cast<unsigned char>(content[i + 1]))) {
      return false;
    }
    // The trail byte of the pair has been checked, so it is skipped.
    ++i;
  }
  return true;
}

bool HasNonAscii(std::string_view content) {
  for (const char c : content) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Bytes a shell or cmd.exe takes as they are in an argument.
bool PlainInCommand(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') ||
         std::string_view("/\\._-:+,=@").find(c) != std::string_view::npos;
}

// Any byte that is not plain, such as a space, puts double quotes around the whole argument.
std::string Quoted(const std::string& argument) {
  for (const char c : argument) {
    if (!PlainInCommand(c)) return "\"" + argument + "\"";
  }
  // An empty argument becomes "", so it is still passed as one argument.
  return argument.empty() ? std::string("\"\"") : argument;
}

}  // namespace

// With a byte order mark the rest only has to be valid UTF-8, even if it is all ASCII.
bool SavedAsUtf8(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) {
    return text::FindInvalidUtf8(content.substr(kByteOrderMark.size())) == std::string::npos;
  }
  // Without a mark, pure ASCII is never UTF-8, and text that is valid both as UTF-8 and as GB2312
  // pairs is taken as GBK.
  return HasNonAscii(content) && text::FindInvalidUtf8(content) == std::string::npos &&
         !SensibleGbk(content);
}

GbkSettings ConvertSettingsToGbk(std::string_view content) {
  // The mark is dropped so it is not carried into the GBK text; offsets below count from after it.
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  text::GbkConversion conversion = text::Utf8ToGbk(content);
  if (conversion.error == text::GbkError::kNone) return {std::move(conversion.text), {}};
  std::size_t line = 1;
  for (std::size_t i = 0; i < conversion.offset && i < content.size(); ++i) {
    if (content[i] == '\n') ++line;
  }
  if (conversion.error == text::GbkError::kInvalidUtf8) {
    return {std::nullopt, "第 " + std::to_string(line) + " 行不是有效的 UTF-8 文本"};
  }
  return {std::nullopt, "第 " + std::to_string(line) + " 行的“" + conversion.character + "”（" +
                            text::CodePointName(conversion.character) +
                            "）在 GBK 里没有，插件无法使用它；请换掉这个字再转换"};
}

std::string ToGbkCommand(const std::string& program, const std::string& path) {
  // "/opt/rh/robothost" and "config/a b.ini" give: /opt/rh/robothost to-gbk "config/a b.ini".
  return Quoted(program) + " to-gbk " + Quoted(path);
}

std::string Utf8SettingsWarning(const std::string& program, const std::string& path) {
  return "配置文件 " + path +
         " 存成了 UTF-8 编码，插件只按 GBK "
         "读：里面的中文节和键（等级名称、称号、设置）插件都看不到。"
         "转换成 GBK（原文件另存为备份）：" +
         ToGbkCommand(program, path);
}

SettingsEncodingWatch::SettingsEncodingWatch(std::string config_directory, std::string program)
    : config_directory_(std::move(config_directory)), program_(std::move(program)) {}

// Each poll reports only changes of state since the previous one: a file newly seen as UTF-8 gives
// a warning (true), one that no longer is gives a notice (false).
std::vector<SettingsEncodingWatch::Change> SettingsEncodingWatch::Poll() {
  std::vector<Change> changes;
  for (const std::string_view name : kPluginConfigFiles) {
    const std::string file_name(name);
    const std::string path = platform::JoinPath(config_directory_, file_name);
    const std::optional<platform::FileVersion> version = platform::FileVersionOf(path);
    const auto known = seen_.find(file_name);
    if (!version) {
      // A vanished file is forgotten, so if it comes back as UTF-8 it is reported again.
      if (known != seen_.end()) seen_.erase(known);
      continue;
    }
    // A file whose version is unchanged is not read again.
    if (known != seen_.end() && known->second.version == *version) continue;
    std::string content;
    // An unreadable file keeps its old record and is tried again on the next poll.
    if (!platform::ReadWholeFile(path, content)) continue;
    const bool utf8 = SavedAsUtf8(content);
    // A file unknown so far counts as not UTF-8, so its first sighting as GBK reports nothing.
    const bool was_utf8 = known != seen_.end() && known->second.utf8;
    if (utf8 && !was_utf8) changes.push_back({true, Utf8SettingsWarning(program_, path)});
    if (!utf8 && was_utf8) {
      changes.push_back({false, "配置文件 " + path + " 不再是 UTF-8 编码了，插件能读到其中的设置"});
    }
    seen_[file_name] = Seen{*version, utf8};
  }
  return changes;
}

// The present warnings, in kPluginConfigFiles order, come only from what Poll last recorded; no
// file is read here.
std::vector<std::string> SettingsEncodingWatch::Warnings() const {
  std::vector<std::string> warnings;
  for (const std::string_view name : kPluginConfigFiles) {
    const auto known = seen_.find(std::string(name));
    if (known != seen_.end() && known->second.utf8) {
      warnings.push_back(
          Utf8SettingsWarning(program_, platform::JoinPath(config_directory_, known->first)));
    }
  }
  return warnings;
}

}  // namespace robothost
