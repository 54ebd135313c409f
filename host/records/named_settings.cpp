// The console's checked saves of the level names and titles.
#include "host/records/named_settings.h"

#include <vector>

#include "host/records/version_hash.h"
#include "pet/pet_record.h"
#include "store/together.h"
#include "work/work_record.h"

namespace robothost::records {
namespace {

// An absent section or key reads as an empty string, so a slot never written looks the same as one
// saved empty.
std::string Text(const store::ProfileFilesView& view, const std::string& path,
                 std::string_view section, std::string_view key) {
  const std::optional<store::ProfileSection> found = view.Section(path, section);
  if (!found) return {};
  return std::string(found->Value(key).value_or(std::string_view()));
}

// The digest mixes the levels and then the titles in slot order, from these names alone. The same
// names read at another time therefore yield the same version text, whatever else the files hold.
std::string VersionOf(const NameSettings& settings) {
  VersionHash hash;
  for (const std::string& name : settings.levels) hash.Mix(name);
  for (const std::string& title : settings.titles) hash.Mix(title);
  return hash.Text();
}

// Keys are 1-based and arrays 0-based: slot 1 fills levels[0]. The version is computed from
// exactly what this view read.
NameSettings FromView(const store::ProfileFilesView& view) {
  NameSettings settings;
  const std::string pet_file = pet::PetFilePath();
  const std::string work_file = work::WorkFilePath();
  for (int slot = 1; slot <= kLevelCount; ++slot) {
    settings.levels[static_cast<std::size_t>(slot - 1)] =
        Text(view, pet_file, pet::kLevelSection, pet::LevelNameKey(slot));
  }
  for (int slot = 1; slot <= kTitleCount; ++slot) {
    settings.titles[static_cast<std::size_t>(slot - 1)] =
        Text(view, work_file, work::kTitleSection, work::TitleKey(slot));
  }
  settings.version = VersionOf(settings);
  return settings;
}

// One change holds a write for every slot of the group, keyed key(i + 1). Inside the lock, the
// callback re-reads both groups from the view and vetoes the change when their version differs.
// The separate `stale` flag is checked first, because the result alone cannot tell a veto from a
// failure.
template <std::size_t N>
SaveResult SaveIf(const std::string& file, std::string_view section, std::string_view (*key)(int),
                  const std::array<std::string, N>& names, std::string_view version) {
  store::ProfileFileChange change;
  change.path = file;
  for (std::size_t i = 0; i < N; ++i) {
    change.writes.push_back(
        {std::string(section), std::string(key(static_cast<int>(i + 1))), names[i]});
  }
  bool stale = false;
  const store::ProfileChangeResult result =
      store::ChangeProfilesTogether({change}, [&](const store::ProfileFilesView& view) {
        stale = FromView(view).version != version;
        return !stale;
      });
  if (stale) return SaveResult::kStale;
  return result == store::ProfileChangeResult::kDone ? SaveResult::kSaved : SaveResult::kFailed;
}

}  // namespace

NameSettings ReadNameSettings() {
  NameSettings settings;
  // The pet file's path is what is passed to the read that takes the lock.
  if (!store::ReadProfilesTogether(pet::PetFilePath(), [&](const store::ProfileFilesView& view) {
        settings = FromView(view);
      })) {
    // No directory to lock: no files either, and the names are all empty.
    settings.version = VersionOf(settings);
  }
  // When the read fails, the names stay empty and carry the version of empty names, so a later
  // save is compared against that.
  return settings;
}

SaveResult SaveLevelNames(const std::array<std::string, kLevelCount>& names,
                          std::string_view version) {
  // The check covers both groups, so a level-name save made with an old version is stale even when
  // only a title changed since.
  return SaveIf(pet::PetFilePath(), pet::kLevelSection, pet::LevelNameKey, names, version);
}

SaveResult SaveTitles(const std::array<std::string, kTitleCount>& titles,
                      std::string_view version) {
  return SaveIf(work::WorkFilePath(), work::kTitleSection, work::TitleKey, titles, version);
}

}  // namespace robothost::records
