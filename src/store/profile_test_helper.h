// Test hooks of the profile store, for tests and benchmarks only: what stands in for our store,
// and a way to make it forget its copies. The product never includes this header.
#pragma once

#include <string>

namespace store {

// Functions that take the place of our store for a test or a benchmark: the platform's own
// profile functions on Windows, to compare with. Units of work do not apply to them.
struct ProfileFunctions {
  std::string (*read)(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& default_value);
  bool (*write)(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value);
};

// Routes ReadProfileString and WriteProfileString to `functions`; null routes them back to our
// store.
void SetProfileFunctionsForTesting(const ProfileFunctions* functions);

// Makes our store forget every file it holds in memory, so that the next use reads from disk.
void ForgetCachedProfilesForTesting();

}  // namespace store
