// The pet profile file: where a user's PetRecord and the ten level names live. The one place
// that names the file, its sections, its keys and their limits; the console window and the
// host's records call the functions here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "pet/level_table.h"
#include "store/profile_store.h"

namespace pet {

// The file's name in the config directory.
inline constexpr char kPetFileName[] = "宠物系统.ini";

// Keys of a PetRecord, in the section named by the sender's QQ number.
inline constexpr char kFedOnKey[] = "时间";          // DayStamp of the last accepted feed
inline constexpr char kFeedCountKey[] = "喂养次数";  // number of accepted feeds
inline constexpr char kTotalKey[] = "总经验";        // total experience, 10 x the feed count

// The shared section of level names, written by the console window.
inline constexpr char kLevelSection[] = "等级设置";

// The ten level names, index 0 holding slot 1.
using LevelNames = std::array<std::string, kLevelCount>;

// The longest level name a read gives back, in bytes: a longer stored name is cut.
inline constexpr std::size_t kLongestLevelName = store::kLongestProfileValue;

// The key of level slot 1..kLevelCount in kLevelSection.
std::string_view LevelNameKey(int slot);

// The native path of kPetFileName in the config directory.
std::string PetFilePath();

// The ten level names, read in slot order without defaults: a missing key gives an empty name.
LevelNames ReadLevelNames(const std::string& pet_file);

// Writes all ten level names in slot order, empty or not, as one unit of work: the file is
// replaced once, with all of them.
void WriteLevelNames(const std::string& pet_file, const LevelNames& names);

}  // namespace pet
