// Trigger matching over GBK bytes at character boundaries.
#include "host/core/trigger.h"

#include "host/text/gbk.h"

namespace robothost {
namespace {

struct Alias {
  std::string line;     // GBK
  std::string trigger;  // GBK
};

// Lines the plugin's own texts name that no trigger matches, and the trigger each stands for:
// the command menu lists "@功能表", while the menu's trigger is "@命令表".
const std::vector<Alias>& Aliases() {
  static const std::vector<Alias> aliases = {
      {text::Utf8ToGbk("@功能表").text, text::Utf8ToGbk("@命令表").text}};
  return aliases;
}

// boundary[i] says whether a character starts at byte i (i == size counts as a start).
std::vector<bool> CharacterBoundaries(std::string_view line) {
  std::vector<bool> boundary(line.size() + 1, false);
  for (std::size_t i = 0; i < line.size(); i += text::GbkCharacterLength(line, i)) {
    boundary[i] = true;
  }
  boundary[line.size()] = true;
  return boundary;
}

}  // namespace

std::optional<TriggerMatch> MatchTrigger(const std::vector<CommandEntry>& entries,
                                         std::string_view gbk_line) {
  const std::vector<bool> boundary = CharacterBoundaries(gbk_line);
  for (const CommandEntry& entry : entries) {
    const std::string& prefix = entry.trigger_prefix;
    if (prefix.empty() || !gbk_line.starts_with(prefix) || !boundary[prefix.size()]) continue;
    if (!entry.TakesParameter()) {
      if (gbk_line.size() == prefix.size()) return TriggerMatch{&entry, {}};
      continue;
    }
    const std::string& suffix = entry.trigger_suffix;
    if (gbk_line.size() < prefix.size() + suffix.size() || !gbk_line.ends_with(suffix)) continue;
    const std::size_t suffix_start = gbk_line.size() - suffix.size();
    if (!boundary[suffix_start]) continue;
    return TriggerMatch{&entry,
                        std::string(gbk_line.substr(prefix.size(), suffix_start - prefix.size()))};
  }
  for (const Alias& alias : Aliases()) {
    if (gbk_line != alias.line) continue;
    for (const CommandEntry& entry : entries) {
      if (entry.trigger_prefix == alias.trigger && !entry.TakesParameter()) {
        return TriggerMatch{&entry, {}};
      }
    }
  }
  return std::nullopt;
}

}  // namespace robothost
