// The host's reads and writes of the profile files, in the plugin's own terms.
#include "host/records/records.h"

#include <map>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "pet/level_table.h"
#include "pet/pet_record.h"
#include "platform/run_directory.h"
#include "store/profile_store.h"
#include "work/title_table.h"
#include "work/work_record.h"

namespace robothost::records {
namespace {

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

// Level names and titles share the store's limit.
static_assert(pet::kLongestLevelName == work::kLongestTitle);
std::size_t LongestValue() { return pet::kLongestLevelName; }

namespace {

// A user's values in the work file, kept while the pet file is walked.
struct WorkUser {
  std::string qq;
  std::optional<std::string> work_count;
  std::optional<std::string> wage_total;
  bool joined = false;
};

// Finds work users by name: open addressing over their indexes, sized to stay under half full,
// so a lookup of 10^5 names touches one or two slots and allocates nothing. The names are
// distinct: the store visits only the first section of each name.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<WorkUser>& users) : users_(users) {
    std::size_t size = 16;
    while (size < users.size() * 2) size *= 2;
    slots_.assign(size, kEmpty);
    for (std::size_t i = 0; i < users.size(); ++i) {
      std::size_t slot = Home(users[i].qq);
      while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = static_cast<std::uint32_t>(i);
    }
  }

  // The index of the work user with this name, or nothing.
  std::optional<std::size_t> Find(std::string_view name) const {
    for (std::size_t slot = Home(name); slots_[slot] != kEmpty;
         slot = (slot + 1) & (slots_.size() - 1)) {
      if (users_[slots_[slot]].qq == name) return slots_[slot];
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  std::size_t Home(std::string_view name) const {
    return std::hash<std::string_view>()(name) & (slots_.size() - 1);
  }
  const std::vector<WorkUser>& users_;
  std::vector<std::uint32_t> slots_;
};

std::optional<std::string_view> View(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

}  // namespace

void ForEachUser(const std::function<void(const StoredUser&)>& visit) {
  // The work file's users in its order, found by name through a hash index: the pet file is
  // walked once and joined to them, then the users only the work file holds follow.
  std::vector<WorkUser> work_users;
  store::ForEachProfileSection(work::WorkFilePath(), [&](const store::ProfileSection& section) {
    if (section.name() == work::kTitleSection) return;
    work_users.push_back({std::string(section.name()), Copy(section.Value(work::kWorkCountKey)),
                          Copy(section.Value(work::kWageTotalKey))});
  });
  const NameIndex work_index(work_users);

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
    user.qq = section.name();
    if (const auto work = work_index.Find(section.name())) {
      work_users[*work].joined = true;
      user.work_count = View(work_users[*work].work_count);
      user.wage_total = View(work_users[*work].wage_total);
    }
    user.has_pet = true;
    user.feed_count = section.Value(pet::kFeedCountKey);
    user.total = section.Value(pet::kTotalKey);
    user.fed_on = section.Value(pet::kFedOnKey);
    with_info(user);
    visit(user);
  });
  for (const WorkUser& work : work_users) {
    if (work.joined) continue;
    StoredUser user;
    user.qq = work.qq;
    user.work_count = View(work.work_count);
    user.wage_total = View(work.wage_total);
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

bool FileStamps::Settled() const {
  for (const store::ProfileFileVersion& file : files) {
    if (!file.settled) return false;
  }
  return true;
}

FileStamps CurrentStamps() {
  return FileStamps{{store::CurrentFileVersion(pet::PetFilePath()),
                     store::CurrentFileVersion(work::WorkFilePath()),
                     store::CurrentFileVersion(work::WorkInfoFilePath())}};
}

}  // namespace robothost::records
