// The level names and titles as the console edits them: both groups read at one moment with a
// version of them, and a group saved only while that version still holds, the check and the
// write within one hold of the writers' lock, so a name changed elsewhere (by hand, by another
// page) since the operator's page read it is never overwritten. Module code, like records:
// every text is GBK.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/records/records.h"

namespace robothost::records {

struct NameSettings {
  std::array<std::string, kLevelCount> levels;
  std::array<std::string, kTitleCount> titles;
  // 16 hexadecimal digits that change whenever any of the fifteen names does (and only then:
  // a feed that rewrites the pet file leaves it as it was).
  std::string version;
};

// Both groups as they are now, read within one hold of the lock.
NameSettings ReadNameSettings();

enum class SaveResult {
  kSaved,
  kStale,   // the names are no longer those of `version`: nothing written
  kFailed,  // the file could not be read or replaced: nothing written
};

// Writes the whole group in one replacement of its file when the names are still those of
// `version`.
SaveResult SaveLevelNames(const std::array<std::string, kLevelCount>& names,
                          std::string_view version);
SaveResult SaveTitles(const std::array<std::string, kTitleCount>& titles, std::string_view version);

}  // namespace robothost::records
