// The console's reads and writes of the profile files, in the plugin's own terms.
#include "host/console/records.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "common/numbers.h"
#include "pet/level_table.h"
#include "pet/pet_record.h"
#include "platform/run_directory.h"
#include "store/profile_store.h"
#include "work/title_table.h"
#include "work/work_record.h"

namespace robothost::console::records {
namespace {

std::optional<std::string> Copy(const std::optional<std::string_view>& value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

void StampOf(const std::string& path, std::int64_t& size, std::int64_t& time) {
  std::error_code error;
  const std::filesystem::path file(path);
  const auto bytes = std::filesystem::file_size(file, error);
  size = error ? -1 : static_cast<std::int64_t>(bytes);
  const auto written = std::filesystem::last_write_time(file, error);
  time = error ? -1 : static_cast<std::int64_t>(written.time_since_epoch().count());
}

}  // namespace

void UseRunDirectory(std::string directory) { platform::SetRunDirectory(std::move(directory)); }

std::array<std::string, kLevelCount> ReadLevelNames() {
  return pet::ReadLevelNames(pet::PetFilePath());
}

std::array<std::string, kTitleCount> ReadTitles() { return work::ReadTitles(work::WorkFilePath()); }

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
  // The work file and the work info file, by section name, then the pet file in its order.
  std::map<std::string, StoredUser, std::less<>> work_only;
  store::ForEachProfileSection(work::WorkFilePath(), [&](const store::ProfileSection& section) {
    if (section.name() == work::kTitleSection) return;
    StoredUser& user = work_only[std::string(section.name())];
    user.work_count = Copy(section.Value(work::kWorkCountKey));
    user.wage_total = Copy(section.Value(work::kWageTotalKey));
  });
  std::map<std::string, std::string, std::less<>> info;
  store::ForEachProfileSection(work::WorkInfoFilePath(), [&](const store::ProfileSection& section) {
    if (const auto count = section.Value(work::kWorkCountKey)) {
      info.emplace(std::string(section.name()), std::string(*count));
    }
  });
  const auto with_info = [&](StoredUser& user) {
    if (const auto found = info.find(user.qq); found != info.end()) user.info_count = found->second;
  };
  store::ForEachProfileSection(pet::PetFilePath(), [&](const store::ProfileSection& section) {
    if (section.name() == pet::kLevelSection) return;
    StoredUser user;
    if (auto work = work_only.find(section.name()); work != work_only.end()) {
      user = std::move(work->second);
      work_only.erase(work);
    }
    user.qq = std::string(section.name());
    user.has_pet = true;
    user.feed_count = Copy(section.Value(pet::kFeedCountKey));
    user.total = Copy(section.Value(pet::kTotalKey));
    user.fed_on = Copy(section.Value(pet::kFedOnKey));
    with_info(user);
    visit(user);
  });
  for (auto& [name, user] : work_only) {
    user.qq = name;
    with_info(user);
    visit(user);
  }
}

std::int32_t GameInteger(std::string_view text) { return common::TextToInteger(text); }

int QueryLevelSlot(std::string_view total) {
  const pet::LevelEntry entry = pet::LookUpQueryLevel(total);
  return entry.kind == pet::LevelEntry::Kind::kSlot ? entry.slot : 0;
}

int TitleSlotOf(std::string_view count) {
  return work::TitleSlot(common::TextToInteger(count)).value_or(0);
}

FileStamps CurrentStamps() {
  FileStamps stamps;
  const std::string paths[] = {pet::PetFilePath(), work::WorkFilePath(), work::WorkInfoFilePath()};
  for (std::size_t i = 0; i < 3; ++i) {
    StampOf(paths[i], stamps.values[2 * i], stamps.values[2 * i + 1]);
  }
  return stamps;
}

}  // namespace robothost::console::records
