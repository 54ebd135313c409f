// The console's checked saves of the level names and titles.
#include "host/console/named_settings.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pet/pet_record.h"
#include "store/together.h"
#include "work/work_record.h"

namespace robothost::console::records {
namespace {

// An absent section and an absent key both read as an empty string, the same as a key holding an
// empty value.
std::string Text(const store::ProfileFilesView& view, const std::string& path,
                 std::string_view section, std::string_view key) {
  const std::optional<store::ProfileSection> found = view.Section(path, section);
  if (!found) return {};
  return std::string(found->Value(key).value_or(std::string_view()));
}

// FNV-1a over each name and its length, so that moving bytes from one name to the next
// changes it too.
std::string VersionOf(const NameSettings& settings) {
  // The length goes in as eight bytes, lowest byte first, before the name's bytes; so ["ab","c"]
  // and ["a","bc"] hash differently, since their lengths are 2,1 and 1,2.
  std::uint64_t hash = 0xcbf29ce484222325u;
  const auto mix = [&hash](std::string_view bytes) {
    const std::uint64_t length = bytes.size();
    for (int shift = 0; shift < 64; shift += 8) {
      hash = (hash ^ ((length >> shift) & 0xFF)) * 0x100000001b3u;
    }
    for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
  };
  for (const std::string& name : settings.levels) mix(name);
  for (const std::string& title : settings.titles) mix(title);
  // Sixteen hex digits plus the terminating NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Slots are numbered from 1 in the files and stored at index slot - 1; the version is computed
// over exactly the names that were read.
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

// Writes every one of the N keys, empty names included, as one change to one file. The callback
// recomputes the version from the view it is given; when the callback reports a mismatch, kStale
// is returned whatever the change's result. If the callback never runs, stale stays false and the
// result alone decides.
template <std::size_t N>
SaveResult SaveIf(const std::string& file, std::string_view section,
                  std::string_view (*key)(int), const std::array<std::string, N>& names,
                  std::string_view version) {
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
  if (!store::ReadProfilesTogether(pet::PetFilePath(), [&](const store::ProfileFilesView& view) {
        settings = FromView(view);
      })) {
    // No directory to lock: no files either, and the names are all empty.
    settings.version = VersionOf(settings);
  }
  return settings;
}

SaveResult SaveLevelNames(const std::array<std::string, kLevelCount>& names,
                          std::string_view version) {
  return SaveIf(pet::PetFilePath(), pet::kLevelSection, pet::LevelNameKey, names, version);
}

SaveResult SaveTitles(const std::array<std::string, kTitleCount>& titles,
                      std::string_view version) {
  return SaveIf(work::WorkFilePath(), work::kTitleSection, work::TitleKey, titles, version);
}

}  // namespace robothost::console::records
