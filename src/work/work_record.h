// The work profile files: a user's WorkRecord, the five titles, and the read-only work info file.
// The one place that names the files, their sections, their keys and their limits; the console
// window and the host's records call the functions here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "store/profile_store.h"
#include "work/title_table.h"

namespace work {

// The files' names in the config directory.
inline constexpr char kWorkFileName[] = "工作配置.ini";
inline constexpr char kWorkInfoFileName[] = "工作信息.ini";

// Keys of a WorkRecord, in the section named by the sender's QQ number.
inline constexpr char kWorkedOnKey[] = "打工时间";   // DayStamp of the last accepted work
inline constexpr char kWorkCountKey[] = "打工次数";  // number of accepted works
inline constexpr char kWageTotalKey[] = "总奖励";    // 30 x the work count; written, never read

// The shared section of titles, written by the console window.
inline constexpr char kTitleSection[] = "称号配置";

// The five titles, index 0 holding slot 1.
using Titles = std::array<std::string, kTitleCount>;

// The longest title a read gives back, in bytes: a longer stored title is cut.
inline constexpr std::size_t kLongestTitle = store::kLongestProfileValue;

// The key of title slot 1..kTitleCount in kTitleSection.
std::string_view TitleKey(int slot);

// The native path of kWorkFileName in the config directory.
std::string WorkFilePath();

// The native path of kWorkInfoFileName, which the operator may provide and the module only reads:
// a user's "打工次数" there decides the user's title in place of the user's own count.
std::string WorkInfoFilePath();

// The five titles, read in slot order without defaults: a missing key gives an empty title.
Titles ReadTitles(const std::string& work_file);

// Writes all five titles in slot order, empty or not, as one unit of work: the file is replaced
// once, with all of them.
void WriteTitles(const std::string& work_file, const Titles& titles);

}  // namespace work
