// The files the plugin reads in config/, by their UTF-8 names: the one list every check the
// host makes on them goes through.
#pragma once

#include <string_view>

namespace robothost {

inline constexpr std::string_view kPetFile = "宠物系统.ini";       // level names, pet records
inline constexpr std::string_view kWorkFile = "工作配置.ini";      // titles, work records
inline constexpr std::string_view kWorkInfoFile = "工作信息.ini";  // the operator's work counts
inline constexpr std::string_view kNicknameFile = "昵称服务.ini";  // the nickname service
inline constexpr std::string_view kScriptFile = "简繁转换.ini";    // conversion standards
inline constexpr std::string_view kConsoleFile = "控制台.ini";     // the window's contact group

inline constexpr std::string_view kPluginConfigFiles[] = {kPetFile,      kWorkFile,   kWorkInfoFile,
                                                          kNicknameFile, kScriptFile, kConsoleFile};

}  // namespace robothost
