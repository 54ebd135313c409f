// Reading the descriptor text line by line into command entries.
#include "host/core/descriptor.h"

#include "host/text/gbk.h"

namespace robothost {
namespace {

// Each entry is exactly this many lines. They map in order onto the ten fields of CommandEntry
// when the entry is built below.
constexpr std::size_t kLinesPerEntry = 10;
constexpr std::string_view kSeparator = "-----";

// Splits on LF and drops one trailing CR from each line. A final LF adds no empty line, because
// the loop stops once the text is used up: "a\r\nb\n" gives "a" and "b". The views point into the
// caller's text, so that text must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::string_view::size_type newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace

Status ParseDescriptor(std::string_view gbk_text, std::vector<CommandEntry>& entries) {
  entries.clear();
  const std::vector<std::string_view> lines = SplitLines(gbk_text);
  if (lines.empty()) return Status::Error("插件的 info 返回了空的命令描述。");
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t number = entries.size() + 1;
    if (lines.size() - at < kLinesPerEntry) {
      return Status::Error("命令描述的第 " + std::to_string(number) + " 项只有 " +
                           std::to_string(lines.size() - at) + " 行，应为 10 行。");
    }
    const std::string_view* line = &lines[at];
    entries.push_back(CommandEntry{std::string(line[0]), std::string(line[1]), std::string(line[2]),
                                   std::string(line[3]), std::string(line[4]), std::string(line[5]),
                                   std::string(line[6]), std::string(line[7]), std::string(line[8]),
                                   std::string(line[9])});
    at += kLinesPerEntry;
    // A text that ends exactly after an entry is complete. A trailing empty line and separator
    // with nothing after them also ends in success, because the loop condition then fails.
    if (at == lines.size()) break;
    // The size test runs first, so lines[at + 1] is never read past the end.
    if (lines.size() - at < 2 || !lines[at].empty() || lines[at + 1] != kSeparator) {
      return Status::Error("命令描述的第 " + std::to_string(number) +
                           " 项之后缺少空行和分隔行 -----。");
    }
    at += 2;
  }
  return Status::Ok();
}

std::string CommandName(const CommandEntry& entry) {
  // Without a trigger prefix the title is the name, even when a suffix or hint is set.
  if (entry.trigger_prefix.empty()) return text::GbkToUtf8(entry.title);
  std::string name = text::GbkToUtf8(entry.trigger_prefix);
  // A trigger that takes a parameter is shown with its place: "@猜数[…]".
  if (entry.TakesParameter()) name += "…" + text::GbkToUtf8(entry.trigger_suffix);
  return name;
}

}  // namespace robothost
