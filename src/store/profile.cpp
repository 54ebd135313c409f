// The profile functions of the module: our one store, or what a test put in its place.
#include "store/profile.h"

#include <string_view>

#include "store/profile_test_helper.h"
#include "store/store.h"

namespace store {
namespace {

Store& TheStore() {
  static Store store;
  return store;
}

const ProfileFunctions* replacement = nullptr;

// Every text passed in ends at its first zero byte, as with the platform's C interface.
std::string_view UpToZero(const std::string& text) { return text.c_str(); }

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& default_value) {
  if (replacement != nullptr) return replacement->read(path, section, key, default_value);
  // Like the platform's reader, a default loses its trailing spaces.
  std::string_view fallback = UpToZero(default_value);
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return TheStore().Read(std::string(UpToZero(path)), UpToZero(section), UpToZero(key), fallback);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (replacement != nullptr) return replacement->write(path, section, key, value);
  return TheStore().Write(std::string(UpToZero(path)), UpToZero(section), UpToZero(key),
                          UpToZero(value));
}

bool ForEachStoredSection(const std::string& path, const SectionVisitor& visit) {
  return TheStore().ForEachSection(std::string(UpToZero(path)), visit);
}

void BeginProfileUnit() { TheStore().BeginUnit(); }

bool EndProfileUnit() { return TheStore().EndUnit(); }

void SetProfileFunctionsForTesting(const ProfileFunctions* functions) { replacement = functions; }

void ForgetCachedProfilesForTesting() { TheStore().ForgetEverything(); }

}  // namespace store
