// The conversion commands 简体到繁体 and 繁体到简体: echo the parameter, then its conversion in
// the standard the operator chose.
#include "commands/script_conversion.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/script_converter.h"
#include "common/text.h"
#include "store/profile_store.h"

namespace commands {
namespace {

// The operator's setting: one key per direction in [简繁转换] of 简繁转换.ini.
constexpr std::string_view kSettingsFile = "简繁转换.ini";
constexpr std::string_view kSettingsSection = "简繁转换";

// A value an operator may write for a standard: the Chinese names in simplified and
// traditional characters, and OpenCC's name of the configuration for each direction.
struct StandardName {
  std::string_view name;
  ScriptStandard standard;
};

constexpr StandardName kChineseNames[] = {
    {"台湾", ScriptStandard::kTaiwan},
    {"台灣", ScriptStandard::kTaiwan},
    {"臺灣", ScriptStandard::kTaiwan},
    {"台湾词汇", ScriptStandard::kTaiwanPhrases},
    {"台灣詞彙", ScriptStandard::kTaiwanPhrases},
    {"臺灣詞彙", ScriptStandard::kTaiwanPhrases},
    {"香港", ScriptStandard::kHongKong},
    {"OpenCC", ScriptStandard::kOpenCC},
};

constexpr StandardName kToTraditionalNames[] = {
    {"s2t", ScriptStandard::kOpenCC},
    {"s2tw", ScriptStandard::kTaiwan},
    {"s2twp", ScriptStandard::kTaiwanPhrases},
    {"s2hk", ScriptStandard::kHongKong},
};

constexpr StandardName kToSimplifiedNames[] = {
    {"t2s", ScriptStandard::kOpenCC},
    {"tw2s", ScriptStandard::kTaiwan},
    {"tw2sp", ScriptStandard::kTaiwanPhrases},
    {"hk2s", ScriptStandard::kHongKong},
};

// Whether `value` is `name`, Latin letters in either case.
bool SameName(std::string_view value, std::string_view name) {
  if (value.size() != name.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (common::AsciiToLower(value[i]) != common::AsciiToLower(name[i])) return false;
  }
  return true;
}

// The standard the setting for `direction` names. Blanks and tabs around the value are
// ignored; an absent, empty or unknown value gives OpenCC's own standard.
ScriptStandard ReadStandard(ScriptDirection direction, std::string_view key) {
  const std::string setting =
      store::ReadProfileValue(store::ProfilePath(kSettingsFile), kSettingsSection, key);
  std::string_view value = setting;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  for (const StandardName& entry : kChineseNames) {
    if (SameName(value, entry.name)) return entry.standard;
  }
  const std::span<const StandardName> opencc_names =
      direction == ScriptDirection::kSimplifiedToTraditional
          ? std::span<const StandardName>(kToTraditionalNames)
          : std::span<const StandardName>(kToSimplifiedNames);
  for (const StandardName& entry : opencc_names) {
    if (SameName(value, entry.name)) return entry.standard;
  }
  return ScriptStandard::kOpenCC;
}

// The parameter is used exactly as received, blanks, line breaks and host placeholders
// included, both in the echo and as the text converted.
common::Reply EchoAndConvert(std::string_view first_fragment, const std::string& parameter,
                             ScriptDirection direction, std::string_view setting_key) {
  constexpr std::string_view kSecondFragment = "[enter]转换后的文字是：";
  std::string converted = ConvertScript(parameter, direction, ReadStandard(direction, setting_key));
  std::string reply;
  reply.reserve(first_fragment.size() + parameter.size() + kSecondFragment.size() +
                converted.size());
  reply.append(first_fragment).append(parameter).append(kSecondFragment).append(converted);
  return common::Reply::Owned(std::move(reply));
}

}  // namespace

common::Reply ToTraditional(common::CommandArgs& args) {
  return EchoAndConvert("[name]，你要转换的文字是：", args.parameter,
                        ScriptDirection::kSimplifiedToTraditional, "简转繁");
}

// This reply has no colon after "是", unlike the other direction's.
common::Reply ToSimplified(common::CommandArgs& args) {
  return EchoAndConvert("[name]，你要转换的文字是", args.parameter,
                        ScriptDirection::kTraditionalToSimplified, "繁转简");
}

}  // namespace commands
