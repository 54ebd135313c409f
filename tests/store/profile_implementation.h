// Which profile implementation a test runs against: our store on every platform, and on Windows
// also the platform's own profile API (native Windows', or Wine's) as the reference.
#pragma once

#include <vector>

namespace test_support {

enum class ProfileImplementation { kOurs, kWindows, kWine };

// The implementations this platform has, ours first.
std::vector<ProfileImplementation> ProfileImplementations();

// Routes the profile functions to `implementation` until the next call.
void UseProfileImplementation(ProfileImplementation implementation);

// A short name for test output and test names.
const char* ProfileImplementationName(ProfileImplementation implementation);

}  // namespace test_support
