// The console's reads and writes of the profile files, in the plugin's own terms.
#include "host/console/records.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "pet/level_table.h"
#include "pet/pet_record.h"
#include "platform/run_directory.h"
#include "store/profile_store.h"
#include "work/title_table.h"
#include "work/work_record.h"

namespace robothost::console::records {
namespace {

// Keeps an absent value apart from a present but empty one.
std::optional<std::string> Copy(const std::optional<std::string_view>& value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

}  // namespace

void UseRunDirectory(std::string directory) { platform::SetRunDirectory(std::move(directory)); }

std::array<std::string, kLevelCount> ReadLevelNames() {
  return pet::ReadLevelNames(pet::PetFilePath());
}

std::array<std::string, kTitleCount> ReadTitles() { return work::ReadTitles(work::WorkFilePath()); }

// The unit of work stays alive across every slot's write in the loop below.
void WriteLevelNames(const std::array<std::string, kLevelCount>& names) {
  const std::string file = pet::PetFilePath();
  const store::ProfileUnitOfWork unit;
  for (int slot = 1; slot <= kLevelCount; ++slot) {
    store::WriteProfileValue(file, pet::kLevelSection, pet::LevelNameKey(slot),
                             names[static_cast<std::size_t>(slot - 1)]);
  }
}

void WriteTitles(const std::array<std::string, kTitleCount>& titles) {
  const std::string file = work::WorkFilePath();
  const store::ProfileUnitOfWork unit;
  for (int slot = 1; slot <= kTitleCount; ++slot) {
    store::WriteProfileValue(file, work::kTitleSection, work::TitleKey(slot),
                             titles[static_cast<std::size_t>(slot - 1)]);
  }
}

std::size_t LongestValue() { return 10239; }

void ForEachUser(const std::function<void(const StoredUser&)>& visit) {
  // The work file's users in its order, found by name through a hash index: the pet file is
  // walked once and joined to them, then the users only the work file holds follow.
  std::vector<StoredUser> work_users;
  // Keys are views into work_users' names; the index is built only after work_users is complete,
  // because any later growth could reallocate and leave the keys dangling.
  std::unordered_map<std::string_view, std::size_t> work_index;
  store::ForEachProfileSection(work::WorkFilePath(), [&](const store::ProfileSection& section) {
    // The titles section holds the title settings, not a user, so it is skipped.
    if (section.name() == work::kTitleSection) return;
    StoredUser user;
    user.qq = std::string(section.name());
    user.work_count = Copy(section.Value(work::kWorkCountKey));
    user.wage_total = Copy(section.Value(work::kWageTotalKey));
    work_users.push_back(std::move(user));
  });
  work_index.reserve(work_users.size());
  // With duplicate names, emplace keeps the first index; a later duplicate is never joined and is
  // visited in the closing loop.
  for (std::size_t i = 0; i < work_users.size(); ++i) work_index.emplace(work_users[i].qq, i);

  std::unordered_map<std::string, std::string> info;
  // Only sections that have a work count enter the map; for a user with no entry, info_count stays
  // unset.
  store::ForEachProfileSection(work::WorkInfoFilePath(), [&](const store::ProfileSection& section) {
    if (const auto count = section.Value(work::kWorkCountKey)) {
      info.emplace(std::string(section.name()), std::string(*count));
    }
  });
  const auto with_info = [&](StoredUser& user) {
    if (info.empty()) return;
    if (const auto found = info.find(user.qq); found != info.end()) user.info_count = found->second;
  };

  std::vector<bool> joined(work_users.size(), false);
  // One object is reused and reset for every pet section, so visit must not keep the reference it
  // is given.
  StoredUser user;
  store::ForEachProfileSection(pet::PetFilePath(), [&](const store::ProfileSection& section) {
    if (section.name() == pet::kLevelSection) return;
    user = StoredUser();
    user.qq = std::string(section.name());
    const auto work = work_index.find(section.name());
    // joined stops a second pet section with the same name from taking the same work record again.
    if (work != work_index.end() && !joined[work->second]) {
      // The index's keys view the work users' names, so the record is copied, not moved.
      joined[work->second] = true;
      user.work_count = work_users[work->second].work_count;
      user.wage_total = work_users[work->second].wage_total;
    }
    user.has_pet = true;
    user.feed_count = Copy(section.Value(pet::kFeedCountKey));
    user.total = Copy(section.Value(pet::kTotalKey));
    user.fed_on = Copy(section.Value(pet::kFedOnKey));
    with_info(user);
    visit(user);
  });
  // Work users without a matching pet section follow in work-file order, with has_pet left at its
  // default.
  for (std::size_t i = 0; i < work_users.size(); ++i) {
    if (joined[i]) continue;
    with_info(work_users[i]);
    visit(work_users[i]);
  }
}

std::int32_t GameInteger(std::string_view text) { return common::TextToInteger(text); }

int QueryLevelSlot(std::string_view total) {
  const pet::LevelEntry entry = pet::LookUpQueryLevel(total);
  // Any entry that is not a slot maps to 0.
  return entry.kind == pet::LevelEntry::Kind::kSlot ? entry.slot : 0;
}

int TitleSlotOf(std::string_view count) {
  // A count without a title slot maps to 0.
  return work::TitleSlot(common::TextToInteger(count)).value_or(0);
}

bool FileStamps::Settled() const {
  // True for an empty list; a single unsettled file makes the whole set unsettled.
  for (const store::ProfileFileVersion& file : files) {
    if (!file.settled) return false;
  }
  return true;
}

FileStamps CurrentStamps() {
  // Always three stamps, in this order: the pet file, the work file, the work info file.
  return FileStamps{{store::CurrentFileVersion(pet::PetFilePath()),
                     store::CurrentFileVersion(work::WorkFilePath()),
                     store::CurrentFileVersion(work::WorkInfoFilePath())}};
}

}  // namespace robothost::console::records
