// ProfileStore: the blank-name rule and the value limit in front of the platform's profile files.
#include "store/profile_store.h"

#include "platform/paths.h"
#include "platform/run_directory.h"
#include "store/format.h"
#include "store/profile.h"

namespace store {

static_assert(kLongestProfileValue == kProfileValueCapacity - 1,
              "a read keeps what the read buffer holds before its terminating zero");

namespace {

// Skips every leading byte from 1 to 32: blanks, tabs, line breaks, other control characters.
std::string_view SkipLeadingBlanks(std::string_view name) {
  std::size_t skip = 0;
  while (skip < name.size() && static_cast<unsigned char>(name[skip]) >= 1 &&
         static_cast<unsigned char>(name[skip]) <= 32) {
    ++skip;
  }
  return name.substr(skip);
}

}  // namespace

std::string ProfilePath(std::string_view gbk_file_name) {
  return platform::ConfigFilePath(platform::RunDirectory(), gbk_file_name);
}

std::string ReadProfileValue(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value) {
  path = SkipLeadingBlanks(path);
  section = SkipLeadingBlanks(section);
  key = SkipLeadingBlanks(key);
  if (path.empty() || section.empty() || key.empty()) return {};
  std::string value = ReadProfileString(std::string(path), std::string(section), std::string(key),
                                        std::string(default_value));
  if (value.size() > kLongestProfileValue) value.resize(kLongestProfileValue);
  return value;
}

void WriteProfileValue(std::string_view path, std::string_view section, std::string_view key,
                       std::string_view value) {
  static_cast<void>(WriteProfileString(std::string(path), std::string(section), std::string(key),
                                       std::string(value)));
}

bool ForEachProfileSection(std::string_view path, const SectionVisitor& visit) {
  path = SkipLeadingBlanks(path);
  if (path.empty()) return false;
  return ForEachStoredSection(std::string(path), visit);
}

ProfileUnitOfWork::ProfileUnitOfWork() { BeginProfileUnit(); }

// A commit that fails here is silent, as every profile failure is: no read of the command came
// after those writes, so no reply depends on them.
ProfileUnitOfWork::~ProfileUnitOfWork() { static_cast<void>(EndProfileUnit()); }

}  // namespace store
