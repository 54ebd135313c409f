// The work profile files' paths, title keys and title reads and writes.
#include "work/work_record.h"

#include "store/profile_store.h"

namespace work {
namespace {

constexpr std::array<const char*, kTitleCount> kTitleKeys = {"称号1", "称号2", "称号3", "称号4",
                                                             "称号5"};

}  // namespace

// Slot n reads index n - 1, so slot 1 gives the first key.
std::string_view TitleKey(int slot) { return kTitleKeys[static_cast<std::size_t>(slot - 1)]; }

std::string WorkFilePath() { return store::ProfilePath(kWorkFileName); }

std::string WorkInfoFilePath() { return store::ProfilePath(kWorkInfoFileName); }

Titles ReadTitles(const std::string& work_file) {
  // TitleKey names the key for each slot, and the read goes in slot order.
  return store::ReadNumberedValues<kTitleCount>(work_file, kTitleSection, TitleKey);
}

void WriteTitles(const std::string& work_file, const Titles& titles) {
  // The same key function is used for writing, so a write and a later read use the same keys.
  store::WriteNumberedValues(work_file, kTitleSection, TitleKey, titles);
}

}  // namespace work
