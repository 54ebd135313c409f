// ProfileStore: the one way handlers and the console reach the profile files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile_files.h"
#include "store/profile_section.h"

namespace store {

// The native path of the profile file `gbk_file_name` (GBK, e.g. "宠物系统.ini") in the config
// directory of the run directory.
std::string ProfilePath(std::string_view gbk_file_name);

// The longest value a read gives back, in bytes: a longer stored value is cut to this length.
inline constexpr std::size_t kLongestProfileValue = 10239;

// Reads `key` in `section` of the profile file at `path` (see ProfilePath). Leading bytes 1..32
// of the path, the section and the key are skipped first; if any of them is then empty the
// result is the empty text and no file is touched, whatever the default. Otherwise yields the
// stored value cut to 10,239 bytes, or `default_value` when the file, the section or the key
// does not exist. A key stored with an empty value yields the empty text, not the default.
std::string ReadProfileValue(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value = {});

// Stores `value` under `key` in `section`, creating key, section and file as needed (never a
// directory). Names are passed on unchanged. Failures are silent: no caller looks at them.
// Within a ProfileUnitOfWork the write becomes durable with the unit's other writes to the
// same file; outside one, at once.
void WriteProfileValue(std::string_view path, std::string_view section, std::string_view key,
                       std::string_view value);

// Values numbered 1..N in one section, such as a game's level names: `key(n)` names the key of
// number n. Reads them in number order without defaults, so a missing key gives the empty
// text; index 0 holds number 1.
template <std::size_t N>
std::array<std::string, N> ReadNumberedValues(std::string_view path, std::string_view section,
                                              std::string_view (*key)(int)) {
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    values[i] = ReadProfileValue(path, section, key(static_cast<int>(i + 1)));
  }
  return values;
}

// Writes values numbered 1..N (see ReadNumberedValues) in number order, empty or not, as one
// unit of work: the file is replaced once, with all of them.
template <std::size_t N>
void WriteNumberedValues(std::string_view path, std::string_view section,
                         std::string_view (*key)(int), const std::array<std::string, N>& values);

// Calls `visit` for every section of the profile file at `path` that a read can reach: the
// first section of each name (names compare as reads compare them), in file order. Reads the
// file once, as the store keeps it. False, without a call, when the file does not exist or
// cannot be read; true for an empty file.
bool ForEachProfileSection(std::string_view path, const SectionVisitor& visit);

// The version of a profile file on disk, for a reader that keeps something derived from it
// (such as a table of its sections) and must notice any change. Equal versions mean an
// unchanged file only when both are settled: a change within the file system's timestamp tick
// of the one before it can keep the stamp, so an unsettled version is never to be trusted.
struct ProfileFileVersion {
  bool present = false;
  platform::profile::FileStamp stamp;  // all zero when the file is not present
  bool settled = false;

  bool operator==(const ProfileFileVersion&) const = default;
};
ProfileFileVersion CurrentFileVersion(std::string_view path);

// One command's profile writes, made durable together while the object lives: each file the
// command writes is replaced once, just before the command next reads it or when the object
// dies. A crash therefore leaves every record as it was before the command or as it is after
// it. A read sees the command's earlier writes to its file when they could be made durable,
// and the file without them when they could not, so a reply never shows a write that did not
// take effect. Units nest; the outermost one commits.
class ProfileUnitOfWork {
 public:
  ProfileUnitOfWork();
  ~ProfileUnitOfWork();
  ProfileUnitOfWork(const ProfileUnitOfWork&) = delete;
  ProfileUnitOfWork& operator=(const ProfileUnitOfWork&) = delete;
};

template <std::size_t N>
void WriteNumberedValues(std::string_view path, std::string_view section,
                         std::string_view (*key)(int), const std::array<std::string, N>& values) {
  const ProfileUnitOfWork unit;
  for (std::size_t i = 0; i < N; ++i) {
    WriteProfileValue(path, section, key(static_cast<int>(i + 1)), values[i]);
  }
}

}  // namespace store
