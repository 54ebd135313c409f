// The pet profile file's path, level-name keys and level-name reads and writes.
#include "pet/pet_record.h"

#include "store/profile_store.h"

namespace pet {
namespace {

constexpr std::array<const char*, kLevelCount> kLevelNameKeys = {
    "等级1", "等级2", "等级3", "等级4", "等级5", "等级6", "等级7", "等级8", "等级9", "等级10",
};

}  // namespace

std::string_view LevelNameKey(int slot) {
  return kLevelNameKeys[static_cast<std::size_t>(slot - 1)];
}

std::string PetFilePath() { return store::ProfilePath(kPetFileName); }

LevelNames ReadLevelNames(const std::string& pet_file) {
  return store::ReadNumberedValues<kLevelCount>(pet_file, kLevelSection, LevelNameKey);
}

void WriteLevelNames(const std::string& pet_file, const LevelNames& names) {
  store::WriteNumberedValues(pet_file, kLevelSection, LevelNameKey, names);
}

}  // namespace pet
